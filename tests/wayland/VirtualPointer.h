#pragma once
// A pointer device for a headless wlroots compositor, which has no input devices of its own:
// while this object lives, the compositor's seat has a pointer, so its clients get wl_pointer
// objects, and the compositor's own cursor commands (swaymsg seat - cursor ...) reach them.
//
// The device is made through wlroots' virtual-pointer protocol. Tests mostly move and click it
// through the compositor (its cursor commands); where they need moves faster than a command a
// move, this object moves it itself. The few requests used are declared here by hand (the
// protocol's XML ships in no Debian package): the manager's one that makes a device, and the
// device's absolute motion and frame.

#include <wayland-client.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrin::test {

namespace virtual_pointer_detail {

// The device's requests up to frame, in the protocol's order (the opcodes are their places).
inline const wl_message kPointerRequests[] = {
    {"motion", "uff", nullptr}, {"motion_absolute", "uuuuu", nullptr},
    {"button", "uuu", nullptr}, {"axis", "uuf", nullptr},
    {"frame", "", nullptr},
};
inline constexpr uint32_t kMotionAbsolute = 1;
inline constexpr uint32_t kFrame = 4;
inline const wl_interface kPointer = {"zwlr_virtual_pointer_v1", 1, 5,
                                      kPointerRequests,          0, nullptr};
// create_virtual_pointer(seat: object wl_seat, nullable: the default seat; id: new_id).
inline const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kPointer};
inline const wl_message kManagerRequests[] = {{"create_virtual_pointer", "?on", kCreateTypes}};
inline const wl_interface kManager = {
    "zwlr_virtual_pointer_manager_v1", 1, 1, kManagerRequests, 0, nullptr};

struct Disconnect {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct DestroyProxy {
  void operator()(void* proxy) const { wl_proxy_destroy(static_cast<wl_proxy*>(proxy)); }
};

}  // namespace virtual_pointer_detail

class VirtualPointer {
 public:
  // `socket`: the compositor's, as wl_display_connect takes it. Throws when the compositor
  // offers no virtual pointers.
  explicit VirtualPointer(const std::string& socket)
      : display_(wl_display_connect(socket.c_str())) {
    using namespace virtual_pointer_detail;
    if (display_ == nullptr) throw std::runtime_error("cannot connect to " + socket);
    registry_.reset(wl_display_get_registry(display_.get()));
    static const wl_registry_listener listener = {&VirtualPointer::Global,
                                                  [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry_.get(), &listener, this);
    wl_display_roundtrip(display_.get());
    if (manager_ == nullptr) throw std::runtime_error(socket + " offers no virtual pointers");
    pointer_.reset(wl_proxy_marshal_constructor(static_cast<wl_proxy*>(manager_.get()), 0,
                                                &kPointer, nullptr, nullptr));
    // Once the compositor answers, the device is on its seat.
    if (wl_display_roundtrip(display_.get()) < 0) {
      throw std::runtime_error(socket + " refused a virtual pointer");
    }
  }

  // To (x, y) of a layout `width` x `height` (the compositor's logical pixels), as one event of
  // the device. Sent with the next Sync, or whenever libwayland's buffer fills.
  void MoveTo(int x, int y, int width, int height) {
    using namespace virtual_pointer_detail;
    wl_proxy_marshal(pointer_.get(), kMotionAbsolute, ++time_, uint32_t(x), uint32_t(y),
                     uint32_t(width), uint32_t(height));
    wl_proxy_marshal(pointer_.get(), kFrame);
  }

  // Once it returns, the compositor has handled every move sent before.
  void Sync() {
    if (wl_display_roundtrip(display_.get()) < 0) {
      throw std::runtime_error("the compositor dropped the virtual pointer");
    }
  }

 private:
  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t) {
    using namespace virtual_pointer_detail;
    auto& self = *static_cast<VirtualPointer*>(data);
    if (std::strcmp(interface, kManager.name) != 0 || self.manager_ != nullptr) return;
    self.manager_.reset(wl_registry_bind(registry, name, &kManager, 1));
  }

  // Declared first so that the connection goes last.
  std::unique_ptr<wl_display, virtual_pointer_detail::Disconnect> display_;
  std::unique_ptr<wl_registry, virtual_pointer_detail::DestroyProxy> registry_;
  std::unique_ptr<void, virtual_pointer_detail::DestroyProxy> manager_;
  std::unique_ptr<wl_proxy, virtual_pointer_detail::DestroyProxy> pointer_;
  uint32_t time_ = 0;  // the events' milliseconds: the compositor wants them increasing
};

}  // namespace kestrin::test
