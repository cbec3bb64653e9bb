#pragma once
// A System V shared-memory segment the server reads pixels from (MIT-SHM), attached by this
// process and by the server alike. It is marked for removal as soon as it is made, so it goes
// with its last user however the process ends.

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstddef>

#include "platform/SupportDefs.h"

namespace kestrin {

class X11SharedSegment {
 public:
  enum class Attach {
    // Waits for the server's answer: one that cannot reach our memory (a remote display)
    // refuses the attach, and the segment is not Usable().
    kChecked,
    // Sends the attach and goes on, where a checked one on the same connection succeeded.
    kTrusted,
  };

  // `bytes` of zeroed memory; `display` outlives the segment.
  X11SharedSegment(Display* display, size_t bytes, Attach attach);
  // Tells the server to let go and lets go here. Until the server is known to have attached
  // the segment, only our mapping keeps it in being: the server is let come that far first.
  ~X11SharedSegment();

  X11SharedSegment(const X11SharedSegment&) = delete;
  X11SharedSegment& operator=(const X11SharedSegment&) = delete;

  bool Usable() const { return attachSent_; }
  uint8* Memory() const { return memory_; }
  uint32 Id() const { return id_; }  // the server's name for it
  // The server has carried out a request that reads the segment (its completion arrived), so
  // it holds the segment itself.
  void ServerAttached() { serverAttached_ = true; }

 private:
  Display* display_;
  xcb_connection_t* xcb_;
  uint8* memory_ = nullptr;
  uint32 id_ = 0;
  bool attachSent_ = false;
  bool serverAttached_ = false;
};

}  // namespace kestrin
