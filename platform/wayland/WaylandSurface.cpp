#include "platform/wayland/WaylandSurface.h"

#include <linux/input-event-codes.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/InterfaceDefs.h"
#include "platform/private/PulseSchedule.h"
#include "platform/private/StartBudget.h"
#include "platform/private/ThreadWithRoom.h"

namespace kestrin {

namespace {

// The longest the compositor's answers may wait for the next pulse: a pointer that arrives
// while they wait is noticed within it.
constexpr bigtime_t kLongestDeferral = 100000;

// How long after the pointer's latest event the socket is still read as input comes, wherever
// the pointer is. The compositor writes every event as it happens and drops a client whose
// socket is full: a fast pointer that leaves the window and comes back within a pulse would
// otherwise find the window not reading (a few hundred unread moves are enough). A pointer that
// stopped or went elsewhere for a second rarely comes back at once, and the wake-ups for the
// compositor's answers stop a second after it went.
constexpr bigtime_t kPointerQuietBeforeDeferral = 1000000;

// Pointer events one read takes at most; the kit reports motion once per run of it anyway.
constexpr size_t kMouseEventsPerCycle = 256;

uint32 ButtonOf(uint32_t code) {
  switch (code) {
    case BTN_LEFT: return B_PRIMARY_MOUSE_BUTTON;
    case BTN_RIGHT: return B_SECONDARY_MOUSE_BUTTON;
    case BTN_MIDDLE: return B_TERTIARY_MOUSE_BUTTON;
    default: return 0;
  }
}

}  // namespace

WaylandSurface::WaylandSurface(const SurfaceSpec& spec, int32 outputScale,
                               std::shared_ptr<PendingActivation> activation)
    : outputScale_(std::max(outputScale, 1)),
      activation_(std::move(activation)),
      title_(spec.title),
      appId_(spec.appId),
      flags_(spec.flags),
      width_(std::max(spec.width, 1)),
      height_(std::max(spec.height, 1)),
      store_(size_t(width_) * size_t(height_), 0u) {
  MakeBuffers();
  surface_.reset(wl_compositor_create_surface(connection_.Compositor()));
  FitSurfaceSize();
  MarkOpaque();
  static const wl_surface_listener surfaceListener = {
      &WaylandSurface::EnteredOutput, [](void*, wl_surface*, wl_output*) {},  // left an output
  };
  wl_surface_add_listener(surface_.get(), &surfaceListener, this);
  static const wl_seat_listener seatListener = {&WaylandSurface::SeatCapabilities,
                                                &WaylandSurface::SeatName};
  connection_.BindSeat(&seatListener, this);
  Flush();
}

WaylandSurface::~WaylandSurface() {
  if (tokenRequest_ != nullptr) activation_->Withdraw();
}

void WaylandSurface::MakeBuffers() {
  lastShown_ = nullptr;
  for (auto& buffer : buffers_) {
    buffer = std::make_unique<WaylandBuffer>(connection_.Shm(), width_, height_);
  }
}

// The buffer is shown 1:1 on the outputs at their scale: the surface is the store's size divided
// by it, whatever the program's own scale (KESTRIN_SCALE=2 on a scale-1 output makes a surface
// twice the size of one at 1, not a buffer the compositor shrinks). A buffer must be a whole
// number of times its scale, which a store at another scale than the outputs' may not be
// (KESTRIN_SCALE=1 on a scale-4 output: 638 wide): it is then shown at the size it would have,
// rounded, through a viewport, or where the compositor has none, at the largest scale that
// divides it. It takes effect with the next commit.
void WaylandSurface::FitSurfaceSize() {
  int32 bufferScale = outputScale_;
  while (width_ % bufferScale != 0 || height_ % bufferScale != 0) --bufferScale;
  contentSize_.reset();
  if (bufferScale != outputScale_ && connection_.Viewporter() != nullptr) {
    bufferScale = 1;
    surfaceWidth_ = std::max((width_ + outputScale_ / 2) / outputScale_, 1);
    surfaceHeight_ = std::max((height_ + outputScale_ / 2) / outputScale_, 1);
    contentSize_.reset(wp_viewporter_get_viewport(connection_.Viewporter(), surface_.get()));
    wp_viewport_set_destination(contentSize_.get(), surfaceWidth_, surfaceHeight_);
  } else {
    surfaceWidth_ = width_ / bufferScale;
    surfaceHeight_ = height_ / bufferScale;
  }
  wl_surface_set_buffer_scale(surface_.get(), bufferScale);
}

// Every pixel of the window covers what lies below it: the compositor need not draw what the
// window hides, nor blend the window over it. In the surface's own units; it takes effect with
// the next commit.
void WaylandSurface::MarkOpaque() {
  wl_region* region = wl_compositor_create_region(connection_.Compositor());
  wl_region_add(region, 0, 0, surfaceWidth_, surfaceHeight_);
  wl_surface_set_opaque_region(surface_.get(), region);
  wl_region_destroy(region);
}

PixelStore WaylandSurface::Store() {
  PixelStore store;
  store.pixels = store_.data();
  store.width = width_;
  store.height = height_;
  store.stride = width_;
  return store;
}

void WaylandSurface::Resize(int32 width, int32 height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  store_.assign(size_t(width_) * size_t(height_), 0u);
  MakeBuffers();
  FitSurfaceSize();
  MarkOpaque();
  FitDecoratedSurface();
  if (contentOnItsOwn_) wl_surface_commit(decorated_.get());
  owed_.Clear();
  owed_.Include(All());
  SetSizeLimits();
  Flush();
}

void WaylandSurface::Map() {
  if (toplevel_ != nullptr || decorFrame_ != nullptr) return;
  KeepTokenForFirstFrame(activation_->Take());
  if (connection_.DecorationManager() == nullptr) {
    const std::string shortage = DecorationShortage();
    if (shortage.empty()) {
      MapDecorated();
      return;
    }
    std::fprintf(stderr, "%s: window decorations: %s; \"%s\" is shown without a title bar\n",
                 program_invocation_short_name, shortage.c_str(), title_.c_str());
  }
  static const xdg_surface_listener surfaceListener = {&WaylandSurface::Configured};
  static const xdg_toplevel_listener toplevelListener = {
      &WaylandSurface::ToplevelConfigured, &WaylandSurface::CloseAsked,
      [](void*, xdg_toplevel*, int32_t, int32_t) {},  // bounds: the size is the window's own
      [](void*, xdg_toplevel*, wl_array*) {}};        // capabilities
  xdgSurface_.reset(xdg_wm_base_get_xdg_surface(connection_.WmBase(), surface_.get()));
  xdg_surface_add_listener(xdgSurface_.get(), &surfaceListener, this);
  toplevel_.reset(xdg_surface_get_toplevel(xdgSurface_.get()));
  xdg_toplevel_add_listener(toplevel_.get(), &toplevelListener, this);
  xdg_toplevel_set_title(toplevel_.get(), title_.c_str());
  xdg_toplevel_set_app_id(toplevel_.get(), appId_.c_str());
  SetSizeLimits();
  AskForTitleBar();
  // The first commit carries no buffer: the compositor answers it with the first configure.
  wl_surface_commit(surface_.get());
  Flush();
}

// A window shown or raised for a relaunch comes to the front with the token its launcher gave
// (or for a click in another window, with the token the click earned);
// without one nothing is asked, since the compositor would refuse it anyway.
void WaylandSurface::Raise() {
  std::string token = activation_->Take();
  if (token.empty()) return;
  if (!frameShown_) {
    KeepTokenForFirstFrame(std::move(token));
    return;
  }
  Activate(token);
  Flush();
}

// The compositor grants the token only for an input event of this client on a surface with the
// keyboard focus: the press just handled, on this window, which the press focused.
void WaylandSurface::PassActivationOn() {
  if (connection_.Activation() == nullptr || pressSerial_ == 0) return;
  if (tokenRequest_ != nullptr) activation_->Withdraw();  // a newer press replaces it
  static const xdg_activation_token_v1_listener listener = {&WaylandSurface::TokenDone};
  tokenRequest_.reset(xdg_activation_v1_get_activation_token(connection_.Activation()));
  xdg_activation_token_v1_add_listener(tokenRequest_.get(), &listener, this);
  if (connection_.Seat() != nullptr) {
    xdg_activation_token_v1_set_serial(tokenRequest_.get(), pressSerial_, connection_.Seat());
  }
  xdg_activation_token_v1_set_surface(tokenRequest_.get(), ToplevelSurface());
  xdg_activation_token_v1_set_app_id(tokenRequest_.get(), appId_.c_str());
  xdg_activation_token_v1_commit(tokenRequest_.get());
  activation_->Promise();
  Flush();
}

void WaylandSurface::TokenDone(void* data, xdg_activation_token_v1*, const char* token) {
  auto& self = *static_cast<WaylandSurface*>(data);
  self.tokenRequest_.reset();
  self.activation_->Offer(token != nullptr ? token : "");
}

// Compositors pass over a request for a window that has no content yet (sway ignores it), so a
// window being shown keeps its token until its first frame is committed.
void WaylandSurface::KeepTokenForFirstFrame(std::string token) {
  if (!token.empty()) tokenForFirstFrame_ = std::move(token);
}

// Spends the token, also where the compositor offers no activation and it goes unused.
void WaylandSurface::Activate(const std::string& token) {
  if (connection_.Activation() == nullptr) return;
  xdg_activation_v1_activate(connection_.Activation(), token.c_str(), ToplevelSurface());
}

void WaylandSurface::Unmap() {
  if (toplevel_ == nullptr && decorFrame_ == nullptr) return;
  decorFrame_.reset();
  // Destroying the content's place unmaps the content at once; the pixel goes too, since a
  // surface shown again must have no buffer until its first configure.
  contentPlace_.reset();
  contentOnItsOwn_ = false;
  if (decorated_ != nullptr) {
    wl_surface_attach(decorated_.get(), nullptr, 0, 0);
    wl_surface_commit(decorated_.get());
  }
  decoration_.reset();
  backgroundPlace_.reset();
  background_.reset();
  backgroundBuffer_.reset();
  proposedWidth_ = 0;
  proposedHeight_ = 0;
  toplevel_.reset();
  xdgSurface_.reset();
  frame_.reset();
  wl_surface_attach(surface_.get(), nullptr, 0, 0);
  wl_surface_commit(surface_.get());
  configured_ = false;
  newlyShown_ = false;
  frameShown_ = false;
  tokenForFirstFrame_.clear();
  Flush();
}

// libdecor's plugin draws with a toolkit that makes threads through GLib and maps a good deal the
// first time, and GLib aborts the whole process where either fails: a graph already running
// would end for a settings window. Both are tried first; short of either the window goes without
// a title bar. Empty when libdecor may run.
std::string WaylandSurface::DecorationShortage() {
  // Measured on weston with one heap: the plugin's first frame maps 36 to 44 MB (its libraries,
  // its threads' stacks), later ones a little more. A limit set after the start gets one heap
  // from here on too.
  constexpr size_t kMegabyte = size_t(1) << 20;
  static std::atomic<bool> pluginMapped{false};
  ShareOneHeapUnderAddressSpaceLimit();
  try {
    CheckAddressSpaceLeft((pluginMapped.load() ? 32 : 64) * kMegabyte, "draw the title bar");
  } catch (const std::system_error& failure) {
    return failure.what();
  }
  try {
    StartThreadWithRoom([] {}).join();
  } catch (const std::system_error& failure) {
    return std::string("cannot start a thread to draw the title bar (") + failure.what() + ")";
  }
  pluginMapped.store(true);
  return {};
}

// libdecor draws the title bar with a plugin of its own; without one it says so in a line on
// stderr and the window shows undecorated.
void WaylandSurface::MapDecorated() {
  static libdecor_interface decorInterface = [] {
    libdecor_interface callbacks{};
    callbacks.error = &WaylandSurface::DecorError;
    return callbacks;
  }();
  static libdecor_frame_interface frameInterface = [] {
    libdecor_frame_interface callbacks{};
    callbacks.configure = &WaylandSurface::DecorConfigured;
    callbacks.close = &WaylandSurface::DecorClosed;
    callbacks.commit = &WaylandSurface::DecorCommit;
    callbacks.dismiss_popup = &WaylandSurface::DecorDismissPopup;
    return callbacks;
  }();
  if (decor_ == nullptr) decor_.reset(libdecor_new(connection_.Display(), &decorInterface));
  decorFrame_.reset(libdecor_decorate(decor_.get(), SurfaceToDecorate(), &frameInterface, this));
  libdecor_frame* frame = decorFrame_.get();
  libdecor_frame_set_title(frame, title_.c_str());
  libdecor_frame_set_app_id(frame, appId_.c_str());
  // Fixed in size, and without a close button where the window cannot be closed, as on X11.
  int unwanted = LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN;
  if ((flags_ & B_NOT_CLOSABLE) != 0) unwanted |= LIBDECOR_ACTION_CLOSE;
  libdecor_frame_unset_capabilities(frame, static_cast<libdecor_capabilities>(unwanted));
  SetSizeLimits();
  libdecor_frame_map(frame);
  Flush();
}

void WaylandSurface::DecorError(libdecor*, libdecor_error, const char* message) {
  std::fprintf(stderr, "%s: window decorations: %s\n", program_invocation_short_name, message);
}

void WaylandSurface::DecorConfigured(libdecor_frame* frame, libdecor_configuration* configuration,
                                     void* data) {
  auto& self = *static_cast<WaylandSurface*>(data);
  // The size proposed is never taken: the window keeps its own.
  libdecor_state* state = libdecor_state_new(self.surfaceWidth_, self.surfaceHeight_);
  libdecor_frame_commit(frame, state, configuration);
  libdecor_state_free(state);
  if (self.configured_) {
    // The plugin has drawn its surfaces again (another state: activated, say); they show with
    // the next commit of the surface they hang from. Where that is the content, the next pulse
    // commits it; the surface of our own below the content is committed by nothing else.
    if (self.ToplevelSurface() != self.surface_.get()) {
      wl_surface_commit(self.ToplevelSurface());
      self.Flush();
    }
    return;
  }
  // The plugin has made its surfaces by now: the content goes above them.
  self.PlaceContentOverDecorations();
  self.configured_ = true;
  self.newlyShown_ = true;
}

void WaylandSurface::DecorClosed(libdecor_frame*, void* data) {
  static_cast<WaylandSurface*>(data)->closeAsked_ = true;
}

void WaylandSurface::DecorCommit(libdecor_frame*, void* data) {
  wl_surface_commit(static_cast<WaylandSurface*>(data)->ToplevelSurface());
}

wl_surface* WaylandSurface::ToplevelSurface() const {
  return decorFrame_ != nullptr && decorated_ != nullptr ? decorated_.get() : surface_.get();
}

// One pixel, never drawn, shown at the content's size below it (see the header); its scale stays
// 1, since a buffer must be a whole number of times its scale. Where the compositor cannot show
// it at that size, libdecor decorates the content itself.
wl_surface* WaylandSurface::SurfaceToDecorate() {
  if (connection_.Subcompositor() == nullptr || connection_.Viewporter() == nullptr) {
    return surface_.get();
  }
  if (decorated_ == nullptr) {
    decoratedPixel_ = std::make_unique<WaylandBuffer>(connection_.Shm(), 1, 1);
    decorated_.reset(wl_compositor_create_surface(connection_.Compositor()));
    decoratedSize_.reset(wp_viewporter_get_viewport(connection_.Viewporter(), decorated_.get()));
    FitDecoratedSurface();
  }
  return decorated_.get();
}

// In the compositor's units, as the content's; it takes effect with the surface's next commit.
void WaylandSurface::FitDecoratedSurface() {
  if (decoratedSize_ == nullptr) return;
  wp_viewport_set_destination(decoratedSize_.get(), surfaceWidth_, surfaceHeight_);
}

// A subsurface made last lies above its parent and all its siblings made before it.
void WaylandSurface::PlaceContentOverDecorations() {
  if (decorated_ == nullptr || contentPlace_ != nullptr) return;
  contentPlace_.reset(wl_subcompositor_get_subsurface(connection_.Subcompositor(), surface_.get(),
                                                      decorated_.get()));
}

// With the content's first frame, cached until now: both appear at once. From then on each
// commit of the content shows without one of the surface below.
void WaylandSurface::ShowDecoratedSurface() {
  if (contentPlace_ == nullptr || contentOnItsOwn_) return;
  wl_surface_attach(decorated_.get(), decoratedPixel_->Get(), 0, 0);
  wl_surface_damage_buffer(decorated_.get(), 0, 0, 1, 1);
  wl_surface_commit(decorated_.get());
  wl_subsurface_set_desync(contentPlace_.get());
  contentOnItsOwn_ = true;
}

// A title bar that moves and closes the window, drawn by the compositor where it offers to.
void WaylandSurface::AskForTitleBar() {
  zxdg_decoration_manager_v1* manager = connection_.DecorationManager();
  if (manager == nullptr) return;
  decoration_.reset(zxdg_decoration_manager_v1_get_toplevel_decoration(manager, toplevel_.get()));
  zxdg_toplevel_decoration_v1_set_mode(decoration_.get(),
                                       ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
}

// The windows have a fixed size: the same least and most size, in the compositor's units.
void WaylandSurface::SetSizeLimits() {
  const int32 width = surfaceWidth_;
  const int32 height = surfaceHeight_;
  if (decorFrame_ != nullptr) {
    libdecor_frame_set_min_content_size(decorFrame_.get(), width, height);
    libdecor_frame_set_max_content_size(decorFrame_.get(), width, height);
    return;
  }
  if (toplevel_ == nullptr) return;
  xdg_toplevel_set_min_size(toplevel_.get(), width, height);
  xdg_toplevel_set_max_size(toplevel_.get(), width, height);
}

void WaylandSurface::SetTitle(const std::string& title) {
  title_ = title;
  if (decorFrame_ != nullptr) libdecor_frame_set_title(decorFrame_.get(), title_.c_str());
  if (toplevel_ == nullptr) return;
  xdg_toplevel_set_title(toplevel_.get(), title_.c_str());
  Flush();
}

void WaylandSurface::Flush() {
  unflushed_ = wl_display_flush(connection_.Display()) < 0 && errno == EAGAIN;
  connection_.EndIfBroken();
}

// What libwayland already holds first; the socket is read (once) only when it was seen readable.
void WaylandSurface::Dispatch(bool readable) {
  wl_display* display = connection_.Display();
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) break;
  }
  if (readable) {
    wl_display_read_events(display);
  } else {
    wl_display_cancel_read(display);
  }
  wl_display_dispatch_pending(display);
  connection_.EndIfBroken();
}

// The compositor answers every commit twice (a buffer release, a frame callback). A window that
// pulses soon and has had no pointer over it for a second reads those answers at its next pulse,
// so they cost no wake-ups of their own; the pulse interval bounds how late a pointer arriving
// then is noticed, and what the compositor writes meanwhile must fit its socket (a few hundred
// events written one by one).
SurfaceWait WaylandSurface::BeforeSleep(bigtime_t pulseInterval) {
  if (HasQueuedEvents()) return {POLLIN, true};
  readAtNextCycle_ = pulseInterval <= kLongestDeferral && CanWaitForPulse();
  if (readAtNextCycle_) return {0, false};
  return {short(POLLIN | (unflushed_ ? POLLOUT : 0)), false};
}

bool WaylandSurface::HasQueuedEvents() {
  wl_display* display = connection_.Display();
  if (wl_display_prepare_read(display) != 0) return true;
  wl_display_cancel_read(display);
  return false;
}

void WaylandSurface::ReadEvents(SurfaceEvents& events, bool readable) {
  Dispatch(readable || std::exchange(readAtNextCycle_, false));
  for (const MouseEvent& event : mouse_) events.Mouse(event);
  mouse_.clear();
  if (std::exchange(newlyShown_, false)) {
    for (auto& buffer : buffers_) buffer->LacksAll();
    owed_.Clear();
    events.PresentAgain(All());
  } else if (!owed_.IsEmpty() && CanCommit()) {
    // Changes held back while the compositor was busy: the window presents them now.
    for (const IntRect& area : owed_) events.PresentAgain(area);
  }
  if (std::exchange(closeAsked_, false)) events.CloseRequested();
  Flush();
}

// Also waits (a bounded time: a hidden surface may get no frame callbacks) for the frame callback
// that holds changes back, so that the next present can commit them.
void WaylandSurface::Sync() {
  wl_display* display = connection_.Display();
  wl_display_roundtrip(display);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (frame_ != nullptr && !owed_.IsEmpty() && std::chrono::steady_clock::now() < deadline) {
    pollfd descriptor{connection_.Descriptor(), POLLIN, 0};
    wl_display_flush(display);
    if (poll(&descriptor, 1, 100) > 0) {
      Dispatch(true);
    }
  }
  connection_.EndIfBroken();
}

// Until it is shown, and while the pointer is over it or was lately, the window answers the
// compositor at once.
bool WaylandSurface::CanWaitForPulse() const {
  return configured_ && !pointerInside_ && !PointerSeenLately() && !unflushed_ &&
         tokenRequest_ == nullptr;
}

bool WaylandSurface::PointerSeenLately() const {
  return lastPointerEvent_ != kNoPointerEvent &&
         MonotonicMicroseconds() - lastPointerEvent_ < kPointerQuietBeforeDeferral;
}

bool WaylandSurface::CanCommit() const {
  return configured_ && frame_ == nullptr &&
         std::any_of(buffers_.begin(), buffers_.end(),
                     [](const auto& buffer) { return !buffer->IsBusy(); });
}

// The free buffer that missed fewest cycles: the one last shown, where the compositor released
// it early (it copies the pixels and lets go), lacks only this cycle's changes. A buffer never
// used is never touched, so its memory is never made resident.
WaylandBuffer* WaylandSurface::FreeBuffer() {
  WaylandBuffer* best = nullptr;
  for (auto& buffer : buffers_) {
    if (buffer->IsBusy()) continue;
    if (best == nullptr || buffer->CyclesMissed() < best->CyclesMissed()) best = buffer.get();
  }
  return best;
}

void WaylandSurface::Present(const Damage& damage, const PixelStore& store) {
  // Not shown: it is presented whole once the compositor shows it.
  if (!configured_) return;
  for (auto& buffer : buffers_) buffer->Lacks(damage);
  for (const Damage::Copy* copy = damage.CopiesBegin(); copy != damage.CopiesEnd(); ++copy) {
    owed_.Include(copy->source.Offset(copy->dx, copy->dy) & All());
  }
  owed_.Include(damage.Dirty());
  // The new colour shows with the content's next commit, which the change of its corner is owed
  // to: a commit of its own now could come before the compositor showed the frame asked for.
  if (background_ != nullptr && *store.At(0, 0) != backgroundColour_) {
    FillBackground(*store.At(0, 0));
  }
  if (!CanCommit()) return;  // the next frame callback or release brings it
  Commit(*FreeBuffer(), store);
}

void WaylandSurface::Commit(WaylandBuffer& buffer, const PixelStore& store) {
  buffer.CatchUp(store, lastShown_);
  lastShown_ = &buffer;
  wl_surface_attach(surface_.get(), buffer.Get(), 0, 0);
  for (const IntRect& area : owed_) {
    wl_surface_damage_buffer(surface_.get(), area.left, area.top, area.Width(), area.Height());
  }
  owed_.Clear();
  static const wl_callback_listener frameListener = {&WaylandSurface::FrameDone};
  frame_.reset(wl_surface_frame(surface_.get()));
  wl_callback_add_listener(frame_.get(), &frameListener, this);
  wl_surface_commit(surface_.get());
  buffer.Attached();
  ShowDecoratedSurface();
  frameShown_ = true;
  if (!tokenForFirstFrame_.empty()) Activate(std::exchange(tokenForFirstFrame_, {}));
  Flush();
}

void WaylandSurface::Configured(void* data, xdg_surface* surface, uint32_t serial) {
  auto& self = *static_cast<WaylandSurface*>(data);
  xdg_surface_ack_configure(surface, serial);
  self.FitBackground(self.proposedWidth_, self.proposedHeight_);
  if (self.configured_) return;
  self.configured_ = true;
  self.newlyShown_ = true;
}

void WaylandSurface::ToplevelConfigured(void* data, xdg_toplevel*, int32_t width, int32_t height,
                                        wl_array*) {
  auto& self = *static_cast<WaylandSurface*>(data);
  self.proposedWidth_ = width;
  self.proposedHeight_ = height;
}

// The window keeps its own size whatever is proposed; what the compositor shows of a larger one
// beside it is the colour of the content's edge rather than its own black. The colour changes
// rarely, so one buffer of it is made once, and again only for a new size or colour.
void WaylandSurface::FitBackground(int32 width, int32 height) {
  const int32 ownWidth = surfaceWidth_;
  const int32 ownHeight = surfaceHeight_;
  if ((width <= ownWidth && height <= ownHeight) || connection_.Subcompositor() == nullptr) {
    if (background_ == nullptr) return;
    backgroundPlace_.reset();
    background_.reset();
    backgroundBuffer_.reset();
    wl_surface_commit(surface_.get());
    Flush();
    return;
  }
  if (background_ == nullptr) {
    background_.reset(wl_compositor_create_surface(connection_.Compositor()));
    backgroundPlace_.reset(wl_subcompositor_get_subsurface(connection_.Subcompositor(),
                                                           background_.get(), surface_.get()));
    wl_subsurface_place_below(backgroundPlace_.get(), surface_.get());
  }
  const int32 wantedWidth = std::max(width, ownWidth);
  const int32 wantedHeight = std::max(height, ownHeight);
  // Compositors configure again for every change of focus or state, mostly at the same size.
  if (backgroundBuffer_ != nullptr && backgroundBuffer_->Width() == wantedWidth &&
      backgroundBuffer_->Height() == wantedHeight && backgroundColour_ == store_.front()) {
    return;
  }
  // The buffer shown so far goes only once the new one is attached.
  auto fresh = std::make_unique<WaylandBuffer>(connection_.Shm(), wantedWidth, wantedHeight);
  const std::unique_ptr<WaylandBuffer> shown = std::exchange(backgroundBuffer_, std::move(fresh));
  FillBackground(store_.front());
  // With the configure's answer: a subsurface's state and place take effect with its parent's
  // next commit.
  wl_surface_commit(surface_.get());
  Flush();
}

void WaylandSurface::FillBackground(uint32 colour) {
  backgroundColour_ = colour;
  const int32 width = backgroundBuffer_->Width();
  const int32 height = backgroundBuffer_->Height();
  std::vector<uint32> pixels(size_t(width) * size_t(height), colour);
  backgroundBuffer_->LacksAll();
  backgroundBuffer_->CatchUp({pixels.data(), width, height, width, {}, 0}, nullptr);
  wl_surface_attach(background_.get(), backgroundBuffer_->Get(), 0, 0);
  wl_surface_damage_buffer(background_.get(), 0, 0, width, height);
  wl_surface_commit(background_.get());
}

// libdecor's plugin draws its first frame before its surfaces learn the output's scale; weston
// then leaves a line of that frame on the edges of our content. The plugin draws again once its
// surfaces enter the output, as ours does now: presented whole again, our content covers it.
void WaylandSurface::EnteredOutput(void* data, wl_surface*, wl_output*) {
  auto& self = *static_cast<WaylandSurface*>(data);
  if (self.decorFrame_ != nullptr && self.configured_) self.newlyShown_ = true;
}

void WaylandSurface::CloseAsked(void* data, xdg_toplevel*) {
  static_cast<WaylandSurface*>(data)->closeAsked_ = true;
}

void WaylandSurface::FrameDone(void* data, wl_callback*, uint32_t) {
  static_cast<WaylandSurface*>(data)->frame_.reset();
}

void WaylandSurface::SeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto& self = *static_cast<WaylandSurface*>(data);
  const bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (!hasPointer) {
    self.pointer_.reset();
    self.pointerInside_ = false;
    self.pointerOnContent_ = false;
    return;
  }
  if (self.pointer_ != nullptr) return;
  static const wl_pointer_listener pointerListener = {
      &WaylandSurface::PointerEntered,
      &WaylandSurface::PointerLeft,
      &WaylandSurface::PointerMoved,
      &WaylandSurface::PointerButton,
      [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},  // axis
      [](void*, wl_pointer*) {},                                  // frame
      [](void*, wl_pointer*, uint32_t) {},                        // axis source
      [](void*, wl_pointer*, uint32_t, uint32_t) {},              // axis stop
      [](void*, wl_pointer*, uint32_t, int32_t) {},               // axis discrete
      [](void*, wl_pointer*, uint32_t, int32_t) {},               // axis in 120ths
  };
  self.pointer_.reset(wl_seat_get_pointer(seat));
  wl_pointer_add_listener(self.pointer_.get(), &pointerListener, data);
}

void WaylandSurface::QueueMouse(MouseEvent::Kind kind, wl_fixed_t x, wl_fixed_t y) {
  pointerX_ = int32(std::floor(wl_fixed_to_double(x) * width_ / surfaceWidth_));
  pointerY_ = int32(std::floor(wl_fixed_to_double(y) * height_ / surfaceHeight_));
  const bool isMotion = kind == MouseEvent::Kind::Moved;
  // A run of motion is one report: where the pointer ended up.
  if (isMotion && !mouse_.empty() && mouse_.back().kind == MouseEvent::Kind::Moved) {
    mouse_.back() = {kind, pointerX_, pointerY_, buttons_};
    return;
  }
  if (mouse_.size() == kMouseEventsPerCycle) mouse_.erase(mouse_.begin());
  mouse_.push_back({kind, pointerX_, pointerY_, buttons_});
}

void WaylandSurface::NotePointerEvent() { lastPointerEvent_ = MonotonicMicroseconds(); }

// The pointer may also enter the title bar libdecor drew (surfaces of ours too); only the
// content's own surface is the window's.
void WaylandSurface::PointerEntered(void* data, wl_pointer*, uint32_t, wl_surface* surface,
                                    wl_fixed_t x, wl_fixed_t y) {
  auto& self = *static_cast<WaylandSurface*>(data);
  self.NotePointerEvent();
  self.pointerInside_ = true;
  self.pointerOnContent_ = surface == self.surface_.get();
  if (self.pointerOnContent_) self.QueueMouse(MouseEvent::Kind::Moved, x, y);
}

void WaylandSurface::PointerLeft(void* data, wl_pointer*, uint32_t, wl_surface*) {
  auto& self = *static_cast<WaylandSurface*>(data);
  self.NotePointerEvent();
  self.pointerInside_ = false;
  if (!std::exchange(self.pointerOnContent_, false)) return;
  self.buttons_ = 0;
  self.mouse_.push_back({MouseEvent::Kind::Exited, self.pointerX_, self.pointerY_, 0});
}

void WaylandSurface::PointerMoved(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  auto& self = *static_cast<WaylandSurface*>(data);
  self.NotePointerEvent();
  if (self.pointerOnContent_) self.QueueMouse(MouseEvent::Kind::Moved, x, y);
}

void WaylandSurface::PointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t,
                                   uint32_t button, uint32_t state) {
  auto& self = *static_cast<WaylandSurface*>(data);
  const uint32 bit = ButtonOf(button);
  if (bit == 0 || !self.pointerOnContent_) return;
  const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
  if (pressed) self.pressSerial_ = serial;
  self.buttons_ = pressed ? (self.buttons_ | bit) : (self.buttons_ & ~bit);
  self.mouse_.push_back({pressed ? MouseEvent::Kind::Down : MouseEvent::Kind::Up, self.pointerX_,
                         self.pointerY_, self.buttons_});
}

}  // namespace kestrin
