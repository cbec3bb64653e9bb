#include "platform/wayland/WaylandConnection.h"

#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/private/LostDisplay.h"

namespace kestrin {

namespace {

// The versions the kit's code is written against; an older compositor's lower one is used.
constexpr uint32 kCompositorVersion = 4;  // wl_surface.damage_buffer
constexpr uint32 kShmVersion = 1;
constexpr uint32 kWmBaseVersion = 1;
constexpr uint32 kSeatVersion = 5;
constexpr uint32 kOutputVersion = 2;  // wl_output.scale
constexpr uint32 kDecorationVersion = 1;
constexpr uint32 kActivationVersion = 1;

std::string DisplayNameFromEnvironment() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name != nullptr && name[0] != '\0' ? name : "wayland-0";
}

wl_display* Connect(const std::string& name) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    throw std::runtime_error("cannot connect to Wayland display \"" + name + "\" (" +
                             std::strerror(errno) + ")");
  }
  return display;
}

template <typename Object>
Object* BindGlobal(wl_registry* registry, uint32 name, const wl_interface* interface,
                   uint32 offered, uint32 wanted) {
  return static_cast<Object*>(
      wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void Ping(void*, xdg_wm_base* base, uint32 serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {Ping};

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDone(void*, wl_output*) {}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}

}  // namespace

WaylandConnection::WaylandConnection()
    : name_(DisplayNameFromEnvironment()), display_(Connect(name_)) {
  static const wl_registry_listener registryListener = {&WaylandConnection::Global,
                                                        &WaylandConnection::GlobalRemoved};
  registry_.reset(wl_display_get_registry(Display()));
  wl_registry_add_listener(registry_.get(), &registryListener, this);
  RoundTrip();  // the globals
  RoundTrip();  // what the bound outputs say about themselves
  const char* missing = compositor_ == nullptr ? "wl_compositor"
                        : shm_ == nullptr      ? "wl_shm"
                        : wmBase_ == nullptr   ? "xdg_wm_base"
                                               : nullptr;
  if (missing != nullptr) {
    throw std::runtime_error("Wayland display \"" + name_ + "\" offers no " + missing);
  }
}

void WaylandConnection::RoundTrip() {
  if (wl_display_roundtrip(Display()) < 0) {
    const int error = wl_display_get_error(Display());
    throw std::runtime_error("lost the connection to Wayland display \"" + name_ + "\" (" +
                             std::strerror(error) + ")");
  }
}

void WaylandConnection::Global(void* data, wl_registry* registry, uint32 name,
                               const char* interface, uint32 version) {
  static_cast<WaylandConnection*>(data)->Bind(registry, name, interface, version);
}

void WaylandConnection::Bind(wl_registry* registry, uint32 name, const std::string& interface,
                             uint32 version) {
  if (interface == wl_compositor_interface.name && compositor_ == nullptr) {
    compositor_.reset(BindGlobal<wl_compositor>(registry, name, &wl_compositor_interface, version,
                                                kCompositorVersion));
  } else if (interface == wl_shm_interface.name && shm_ == nullptr) {
    shm_.reset(BindGlobal<wl_shm>(registry, name, &wl_shm_interface, version, kShmVersion));
  } else if (interface == xdg_wm_base_interface.name && wmBase_ == nullptr) {
    wmBase_.reset(
        BindGlobal<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, kWmBaseVersion));
    xdg_wm_base_add_listener(wmBase_.get(), &kWmBaseListener, this);
  } else if (interface == wl_seat_interface.name && seatName_ == 0) {
    seatName_ = name;
    seatVersion_ = version;
  } else if (interface == zxdg_decoration_manager_v1_interface.name && decorations_ == nullptr) {
    decorations_.reset(BindGlobal<zxdg_decoration_manager_v1>(
        registry, name, &zxdg_decoration_manager_v1_interface, version, kDecorationVersion));
  } else if (interface == xdg_activation_v1_interface.name && activation_ == nullptr) {
    activation_.reset(BindGlobal<xdg_activation_v1>(registry, name, &xdg_activation_v1_interface,
                                                    version, kActivationVersion));
  } else if (interface == wl_output_interface.name) {
    static const wl_output_listener outputListener = {
        OutputGeometry, OutputMode,       OutputDone, &WaylandConnection::OutputScale,
        OutputName,     OutputDescription};
    auto* output =
        BindGlobal<wl_output>(registry, name, &wl_output_interface, version, kOutputVersion);
    outputs_.push_back({WaylandObject<wl_output>(output), name, 1});
    wl_output_add_listener(output, &outputListener, this);
  }
}

void WaylandConnection::GlobalRemoved(void* data, wl_registry*, uint32 name) {
  auto& outputs = static_cast<WaylandConnection*>(data)->outputs_;
  const auto gone = std::find_if(outputs.begin(), outputs.end(),
                                 [name](const Output& output) { return output.name == name; });
  if (gone == outputs.end()) return;
  outputs.erase(gone);
}

void WaylandConnection::OutputScale(void* data, wl_output* output, int32_t factor) {
  for (Output& known : static_cast<WaylandConnection*>(data)->outputs_) {
    if (known.output.get() == output) known.scale = std::max(factor, 1);
  }
}

wl_seat* WaylandConnection::BindSeat(const wl_seat_listener* listener, void* data) {
  if (seatName_ == 0 || seat_ != nullptr) return nullptr;
  seat_.reset(BindGlobal<wl_seat>(registry_.get(), seatName_, &wl_seat_interface, seatVersion_,
                                  kSeatVersion));
  wl_seat_add_listener(seat_.get(), listener, data);
  return seat_.get();
}

int32 WaylandConnection::LargestOutputScale() const {
  int32 largest = 1;
  for (const Output& output : outputs_) largest = std::max(largest, output.scale);
  return largest;
}

int32 WaylandConnection::ScaleOf(const wl_output* output) const {
  for (const Output& known : outputs_) {
    if (known.output.get() == output) return known.scale;
  }
  return 0;
}

void WaylandConnection::EndIfBroken() const {
  const int error = wl_display_get_error(Display());
  if (error == 0) return;
  const std::string display = "Wayland display \"" + name_ + "\"";
  if (error != EPROTO) EndForLostDisplay("lost the connection to " + display);
  const wl_interface* interface = nullptr;
  uint32_t id = 0;
  const uint32_t code = wl_display_get_protocol_error(Display(), &interface, &id);
  EndForLostDisplay("protocol error " + std::to_string(code) + " on " +
                    (interface != nullptr ? interface->name : "an object") + " of " + display);
}

}  // namespace kestrin
