#pragma once
// A window's surface on X11: a connection of its own (used only by the window's thread, and by
// the thread that builds the window before it is shown, so no two threads share Xlib state), the
// window, and the upload of its backing store.

#include <X11/Xlib.h>

#include <memory>

#include "platform/private/DisplayBackend.h"
#include "platform/x11/CopyHistory.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11PixelFormat.h"
#include "platform/x11/X11Upload.h"
#include "platform/x11/X11Visual.h"
#include "platform/x11/X11Window.h"

namespace kestrin {

class X11Surface final : public DisplaySurface {
 public:
  // Whether the last surface created presents through shared memory.
  static bool LastCreatedUsesSharedMemory();

  // Call with an X11ExtensionGuard held.
  explicit X11Surface(const SurfaceSpec& spec);

  int EventDescriptor() const override;
  bool HasQueuedEvents() override;
  void ReadEvents(SurfaceEvents& events) override;
  void PrepareStore() override;
  PixelStore Store() override { return upload_->Store(); }
  void Sync() override;
  void Resize(int32 width, int32 height) override;
  void Present(const Damage& damage) override;
  void Map() override;
  void Unmap() override;
  void Raise() override;
  void SetTitle(const std::string& title) override;
  void MoveTo(int32 x, int32 y) override;

 private:
  static int CompletionEventOf(Display* display);
  static Bool IsCompletionOf(Display*, XEvent* event, XPointer self);

  Display* XDisplay() const { return connection_.Get(); }
  std::unique_ptr<X11Upload> MakeUpload(int32 width, int32 height) const;
  void Handle(XEvent& event, SurfaceEvents& events);
  void Lost(unsigned long serial, const IntRect& area, SurfaceEvents& events);

  // Made in this order and destroyed in reverse: the upload's segment is detached before the
  // window goes, and the window before the connection.
  X11Connection connection_;
  X11Visual visual_;
  X11PixelFormat format_;
  int completionEvent_;  // MIT-SHM's, or -1 without it
  X11Window window_;
  std::unique_ptr<X11Upload> upload_;
  CopyHistory history_;
};

}  // namespace kestrin
