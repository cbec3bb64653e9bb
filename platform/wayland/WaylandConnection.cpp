/*
 * Opens a connection to the compositor, binds the globals the kit uses and ends the program once
 * the connection has broken. The constructor checks the socket's path, connects and makes two
 * round trips: during the first the registry's events reach Bind, during the second the bound
 * outputs send their scales. All callbacks get the connection itself as their data and run only
 * while events are dispatched, so they change its members without a lock. The seat alone is bound
 * later, through BindSeat, from the name and version that Bind noted.
 */
#include "platform/wayland/WaylandConnection.h"

#include <errno.h>
#include <poll.h>
#include <sys/un.h>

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
// Events newer than the bound version are not sent, so raising one of these numbers means checking
// that the listeners have an entry for each event it adds.
constexpr uint32 kShmVersion = 1;
constexpr uint32 kWmBaseVersion = 1;
constexpr uint32 kSeatVersion = 5;
constexpr uint32 kOutputVersion = 2;  // wl_output.scale
constexpr uint32 kDecorationVersion = 1;
constexpr uint32 kActivationVersion = 1;
constexpr uint32 kViewporterVersion = 1;
constexpr uint32 kSubcompositorVersion = 1;

// Unset and empty both give "wayland-0", so the result is never empty and CheckSocketPath may look
// at its first character.
std::string DisplayNameFromEnvironment() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name != nullptr && name[0] != '\0' ? name : "wayland-0";
}

// What libwayland would refuse with lines of its own on stderr, said in ours instead: a relative
// name needs $XDG_RUNTIME_DIR (unset under su), and the socket's path must fit its address.
void CheckSocketPath(const std::string& name) {
  std::string path = name;
  if (name.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
      throw std::runtime_error("cannot connect to Wayland display \"" + name +
                               "\" (XDG_RUNTIME_DIR is not set to an absolute path)");
    }
    path = std::string(runtime) + "/" + name;
  }
  // ">=" leaves room for the terminating zero. With the 108 bytes Linux has, /run/user/1000 (14),
  // the slash and a name of 92 make 107 and fit; a name of 93 is refused.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    constexpr size_t kShownLength = 32;
    // The name may itself be what is too long, so the message shows at most 32 bytes of it.
    const std::string shown =
        name.size() > kShownLength ? name.substr(0, kShownLength) + "..." : name;
    throw std::runtime_error("cannot connect to Wayland display \"" + shown +
                             "\" (its socket's path is longer than " +
                             std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes)");
  }
}

wl_display* Connect(const std::string& name) {
  CheckSocketPath(name);
  // Given nullptr, libwayland reads the environment itself; `name` serves the check before and the
  // message after.
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    throw std::runtime_error("cannot connect to Wayland display \"" + name + "\" (" +
                             std::strerror(errno) + ")");
  }
  return display;
}

// Binds at the lower of the two versions, since asking for more than was offered is a protocol
// error: offered 8 and wanted 5 gives 5, offered 3 gives 3. `interface` must be the one that
// belongs to Object, as the cast checks nothing.
template <typename Object>
Object* BindGlobal(wl_registry* registry, uint32 name, const wl_interface* interface,
                   uint32 offered, uint32 wanted) {
  return static_cast<Object*>(
      wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// A compositor may treat a client that leaves its pings unanswered as hung.
void Ping(void*, xdg_wm_base* base, uint32 serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {Ping};

void Answered(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kAnsweredListener = {Answered};

// Rounded up, so that 0.4 ms left waits 1 ms instead of making poll() return at once and report
// silence early. A deadline already past gives 0, never a negative number, which poll() would take
// as "wait for ever".
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// RoundTripBefore also uses kAnswered as "nothing wrong so far" while it is still waiting.
enum class Answer { kAnswered, kSilent, kBroken };

// wl_display_roundtrip() with a deadline: the same sync and dispatch, the wait in a poll() of
// our own.
Answer RoundTripBefore(wl_display* display, std::chrono::steady_clock::time_point deadline) {
  bool answered = false;
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kAnsweredListener, &answered);
  Answer answer = Answer::kAnswered;
  while (!answered && answer == Answer::kAnswered) {
    // Non-zero means events are already queued. They have to be dispatched before a read can be
    // announced, and one of them may be the answer, so the loop tests again before it waits.
    if (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) answer = Answer::kBroken;
      continue;
    }
    // The sync request must leave before the wait, or no answer would come. EAGAIN only means the
    // socket is full for now; the rest goes out on a later turn.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      answer = Answer::kBroken;
      continue;
    }
    pollfd readable{wl_display_get_fd(display), POLLIN, 0};
    const int ready = ::poll(&readable, 1, MillisecondsUntil(deadline));
    // Each announced read must end in a read or a cancel. On EINTR the answer stays as it was, and
    // the loop waits again for what is left until the same deadline.
    if (ready <= 0) {
      wl_display_cancel_read(display);
      if (ready == 0) answer = Answer::kSilent;
      else if (errno != EINTR) answer = Answer::kBroken;
      continue;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
      answer = Answer::kBroken;
    }
  }
  // Destroyed on every way out: the callback holds the address of the local `answered`, which a
  // late answer would otherwise write to after the return.
  wl_callback_destroy(sync);
  return answer;
}

// libwayland aborts when an event arrives whose listener entry is null, so the output events that
// are of no use here get empty handlers.
void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDone(void*, wl_output*) {}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}

}  // namespace

// Connect reads name_, which is ready because it is declared before display_. If anything below
// throws, the members made so far are destroyed.
WaylandConnection::WaylandConnection(std::optional<std::chrono::milliseconds> firstAnswerWithin)
    : name_(DisplayNameFromEnvironment()), display_(Connect(name_)) {
  // Static because libwayland keeps the pointer to a listener, not a copy.
  static const wl_registry_listener registryListener = {&WaylandConnection::Global,
                                                        &WaylandConnection::GlobalRemoved};
  registry_.reset(wl_display_get_registry(Display()));
  wl_registry_add_listener(registry_.get(), &registryListener, this);
  // the globals
  if (firstAnswerWithin) {
    RoundTripWithin(*firstAnswerWithin);
  } else {
    RoundTrip();
  }
  // The binds were requested while the first round trip was being dispatched, so the outputs'
  // answers need another one.
  RoundTrip();  // what the bound outputs say about themselves
  // Names the first one lacking. The other globals are optional and stay null when not offered.
  const char* missing = compositor_ == nullptr ? "wl_compositor"
                        : shm_ == nullptr      ? "wl_shm"
                        : wmBase_ == nullptr   ? "xdg_wm_base"
                                               : nullptr;
  if (missing != nullptr) {
    throw std::runtime_error("Wayland display \"" + name_ + "\" offers no " + missing);
  }
}

void WaylandConnection::RoundTrip() {
  // Returns once the compositor has handled everything sent before; the listeners run inside this
  // call.
  if (wl_display_roundtrip(Display()) < 0) {
    const int error = wl_display_get_error(Display());
    throw std::runtime_error("lost the connection to Wayland display \"" + name_ + "\" (" +
                             std::strerror(error) + ")");
  }
}

void WaylandConnection::RoundTripWithin(std::chrono::milliseconds limit) {
  switch (RoundTripBefore(Display(), std::chrono::steady_clock::now() + limit)) {
    case Answer::kAnswered: return;
    case Answer::kSilent:
      throw std::runtime_error("Wayland display \"" + name_ + "\" did not answer within " +
                               std::to_string(limit.count()) + " ms");
    case Answer::kBroken: break;
  }
  // A failure of poll() itself is not recorded in the display, hence the fallback to errno.
  const int error = wl_display_get_error(Display());
  throw std::runtime_error("lost the connection to Wayland display \"" + name_ + "\" (" +
                           std::strerror(error != 0 ? error : errno) + ")");
}

void WaylandConnection::Global(void* data, wl_registry* registry, uint32 name,
                               const char* interface, uint32 version) {
  static_cast<WaylandConnection*>(data)->Bind(registry, name, interface, version);
}

// The null checks keep the first global of each kind, and a second one matches no branch. Outputs
// are the exception: each is bound and kept.
void WaylandConnection::Bind(wl_registry* registry, uint32 name, const std::string& interface,
                             uint32 version) {
  if (interface == wl_compositor_interface.name && compositor_ == nullptr) {
    compositor_.reset(BindGlobal<wl_compositor>(registry, name, &wl_compositor_interface, version,
                                                kCompositorVersion));
  } else if (interface == wl_shm_interface.name && shm_ == nullptr) {
    shm_.reset(BindGlobal<wl_shm>(registry, name, &wl_shm_interface, version, kShmVersion));
  } else if (interface == wl_subcompositor_interface.name && subcompositor_ == nullptr) {
    subcompositor_.reset(BindGlobal<wl_subcompositor>(registry, name, &wl_subcompositor_interface,
                                                      version, kSubcompositorVersion));
  } else if (interface == xdg_wm_base_interface.name && wmBase_ == nullptr) {
    wmBase_.reset(
        BindGlobal<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, kWmBaseVersion));
    xdg_wm_base_add_listener(wmBase_.get(), &kWmBaseListener, this);
  } else if (interface == wl_seat_interface.name && seatName_ == 0) {
    // Only noted here, because the seat's listener comes from the caller of BindSeat.
    seatName_ = name;
    seatVersion_ = version;
  } else if (interface == zxdg_decoration_manager_v1_interface.name && decorations_ == nullptr) {
    decorations_.reset(BindGlobal<zxdg_decoration_manager_v1>(
        registry, name, &zxdg_decoration_manager_v1_interface, version, kDecorationVersion));
  } else if (interface == xdg_activation_v1_interface.name && activation_ == nullptr) {
    activation_.reset(BindGlobal<xdg_activation_v1>(registry, name, &xdg_activation_v1_interface,
                                                    version, kActivationVersion));
  } else if (interface == wp_viewporter_interface.name && viewporter_ == nullptr) {
    viewporter_.reset(BindGlobal<wp_viewporter>(registry, name, &wp_viewporter_interface, version,
                                                kViewporterVersion));
  } else if (interface == wl_output_interface.name) {
    static const wl_output_listener outputListener = {
        OutputGeometry, OutputMode,       OutputDone, &WaylandConnection::OutputScale,
        OutputName,     OutputDescription};
    auto* output =
        BindGlobal<wl_output>(registry, name, &wl_output_interface, version, kOutputVersion);
    // The scale is 1 until an event says otherwise; an output bound at version 1 never sends one.
    outputs_.push_back({WaylandObject<wl_output>(output), name, 1});
    // The data is the connection and not the Output, whose address changes when the vector grows
    // or an earlier entry is erased.
    wl_output_add_listener(output, &outputListener, this);
  }
}

void WaylandConnection::GlobalRemoved(void* data, wl_registry*, uint32 name) {
  auto& outputs = static_cast<WaylandConnection*>(data)->outputs_;
  const auto gone = std::find_if(outputs.begin(), outputs.end(),
                                 [name](const Output& output) { return output.name == name; });
  // The event names any global that went; one that is not a known output changes nothing here.
  if (gone == outputs.end()) return;
  outputs.erase(gone);
}

void WaylandConnection::OutputScale(void* data, wl_output* output, int32_t factor) {
  for (Output& known : static_cast<WaylandConnection*>(data)->outputs_) {
    // At least 1, which leaves 0 free to mean "not ours" in ScaleOf.
    if (known.output.get() == output) known.scale = std::max(factor, 1);
  }
}

wl_seat* WaylandConnection::BindSeat(const wl_seat_listener* listener, void* data) {
  // A second call also gets nullptr, not the seat bound before; Seat() returns that one.
  if (seatName_ == 0 || seat_ != nullptr) return nullptr;
  seat_.reset(BindGlobal<wl_seat>(registry_.get(), seatName_, &wl_seat_interface, seatVersion_,
                                  kSeatVersion));
  // In time although the bind came first: the seat's events are delivered only at a later
  // dispatch. `listener` and `data` must outlive the seat's use.
  wl_seat_add_listener(seat_.get(), listener, data);
  return seat_.get();
}

int32 WaylandConnection::LargestOutputScale() const {
  int32 largest = 1;
  for (const Output& output : outputs_) largest = std::max(largest, output.scale);
  return largest;
}

// Compares pointers without following them, so an output already removed simply gives 0.
int32 WaylandConnection::ScaleOf(const wl_output* output) const {
  for (const Output& known : outputs_) {
    if (known.output.get() == output) return known.scale;
  }
  return 0;
}

// Costs little while all is well: it reads the error libwayland has stored and sends nothing.
void WaylandConnection::EndIfBroken() const {
  const int error = wl_display_get_error(Display());
  if (error == 0) return;
  const std::string display = "Wayland display \"" + name_ + "\"";
  // EPROTO marks a protocol error, the one case with details to fetch; any other code is a lost
  // connection. What follows relies on this call not returning.
  if (error != EPROTO) EndForLostDisplay("lost the connection to " + display);
  const wl_interface* interface = nullptr;
  uint32_t id = 0;
  const uint32_t code = wl_display_get_protocol_error(Display(), &interface, &id);
  // The interface can stay null when the object is not known, hence "an object". A full message
  // reads like: protocol error 3 on xdg_surface of Wayland display "wayland-0".
  EndForLostDisplay("protocol error " + std::to_string(code) + " on " +
                    (interface != nullptr ? interface->name : "an object") + " of " + display);
}

}  // namespace kestrin
