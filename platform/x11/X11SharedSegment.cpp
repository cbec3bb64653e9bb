#include "platform/x11/X11SharedSegment.h"

#include <X11/Xlib-xcb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cstdlib>

#include "platform/x11/X11Connection.h"

namespace kestrin {

X11SharedSegment::X11SharedSegment(Display* display, size_t bytes, Attach attach)
    : display_(display), xcb_(XGetXCBConnection(display)) {
  const int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmid < 0) return;
  void* memory = shmat(shmid, nullptr, 0);
  // Marked for removal while we are still its only user. Linux lets the server attach to a
  // segment so marked for as long as we keep it attached.
  shmctl(shmid, IPC_RMID, nullptr);
  if (memory == reinterpret_cast<void*>(-1)) return;
  memory_ = static_cast<uint8*>(memory);
  id_ = xcb_generate_id(xcb_);
  if (attach == Attach::kTrusted) {
    xcb_shm_attach(xcb_, id_, uint32(shmid), 0);
    attachSent_ = true;
    return;
  }
  xcb_generic_error_t* error = xcb_request_check(xcb_, xcb_shm_attach_checked(xcb_, id_,
                                                                             uint32(shmid), 0));
  attachSent_ = error == nullptr && xcb_connection_has_error(xcb_) == 0;
  serverAttached_ = attachSent_;
  std::free(error);
}

X11SharedSegment::~X11SharedSegment() {
  // On a broken connection the server has let go of the segment already.
  if (attachSent_ && !IsBroken(display_)) {
    xcb_shm_detach(xcb_, id_);
    if (serverAttached_) {
      xcb_flush(xcb_);
    } else {
      XSync(display_, False);
    }
  }
  if (memory_ != nullptr) shmdt(memory_);
}

}  // namespace kestrin
