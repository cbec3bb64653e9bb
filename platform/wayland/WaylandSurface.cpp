#include "platform/wayland/WaylandSurface.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

namespace kestrin {

namespace {

// The longest the compositor's answers may wait for the next pulse: a pointer that arrives
// while they wait is noticed within it.
constexpr bigtime_t kLongestDeferral = 100000;

}  // namespace

WaylandSurface::WaylandSurface(const SurfaceSpec& spec, int32 outputScale,
                               std::shared_ptr<PendingActivation> activation)
    : outputScale_(std::max(outputScale, 1)),
      title_(spec.title),
      appId_(spec.appId),
      flags_(spec.flags),
      width_(std::max(spec.width, 1)),
      height_(std::max(spec.height, 1)),
      store_(size_t(width_) * size_t(height_), 0u),
      buffers_{NewBuffer(), NewBuffer()},
      surface_(wl_compositor_create_surface(connection_.Compositor())),
      decoration_(connection_, surface_.get(), *this),
      toplevel_(connection_, surface_.get(), *this),
      pointer_(surface_.get()),
      activation_(connection_, std::move(activation), appId_) {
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

std::unique_ptr<WaylandBuffer> WaylandSurface::NewBuffer() const {
  return std::make_unique<WaylandBuffer>(connection_.Shm(), width_, height_);
}

// Buffer by buffer, so that each old one goes once its successor is made.
void WaylandSurface::MakeBuffers() {
  lastShown_ = nullptr;
  for (auto& buffer : buffers_) buffer = NewBuffer();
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
  pointer_.Fit(width_, height_, surfaceWidth_, surfaceHeight_);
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
  decoration_.Fit();
  toplevel_.Fit();
  owed_.Clear();
  owed_.Include(All());
  Flush();
}

void WaylandSurface::Map() {
  if (toplevel_.IsMapped() || decoration_.IsMapped()) return;
  activation_.KeepForFirstFrame();
  if (connection_.DecorationManager() == nullptr) {
    const std::string shortage = WaylandDecoration::Shortage();
    if (shortage.empty()) {
      decoration_.Map(title_, appId_, flags_);
      Flush();
      return;
    }
    std::fprintf(stderr, "%s: window decorations: %s; \"%s\" is shown without a title bar\n",
                 program_invocation_short_name, shortage.c_str(), title_.c_str());
  }
  toplevel_.Map(title_, appId_);
  Flush();
}

void WaylandSurface::Raise() {
  if (activation_.Raise(ToplevelSurface())) Flush();
}

void WaylandSurface::PassActivationOn() {
  if (activation_.PassOn(pointer_.PressSerial(), ToplevelSurface())) Flush();
}

void WaylandSurface::Unmap() {
  if (!toplevel_.IsMapped() && !decoration_.IsMapped()) return;
  decoration_.Unmap();
  toplevel_.Unmap();
  frame_.reset();
  wl_surface_attach(surface_.get(), nullptr, 0, 0);
  wl_surface_commit(surface_.get());
  configured_ = false;
  newlyShown_ = false;
  activation_.Forget();
  Flush();
}

void WaylandSurface::SetTitle(const std::string& title) {
  title_ = title;
  decoration_.SetTitle(title_);
  if (toplevel_.SetTitle(title_)) Flush();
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
  pointer_.Report(events);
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
  return configured_ && !pointer_.SeenLately() && !unflushed_ && !activation_.Awaited();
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
  // to.
  toplevel_.Recolour(*store.At(0, 0));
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
  decoration_.ShowWithFirstFrame();
  activation_.FrameCommitted(ToplevelSurface());
  Flush();
}

void WaylandSurface::Configured() {
  if (configured_) return;
  configured_ = true;
  newlyShown_ = true;
}

// libdecor's plugin draws its first frame before its surfaces learn the output's scale; weston
// then leaves a line of that frame on the edges of our content. The plugin draws again once its
// surfaces enter the output, as ours does now: presented whole again, our content covers it.
void WaylandSurface::EnteredOutput(void* data, wl_surface*, wl_output*) {
  auto& self = *static_cast<WaylandSurface*>(data);
  if (self.decoration_.IsMapped() && self.configured_) self.newlyShown_ = true;
}

void WaylandSurface::FrameDone(void* data, wl_callback*, uint32_t) {
  static_cast<WaylandSurface*>(data)->frame_.reset();
}

void WaylandSurface::SeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  static_cast<WaylandSurface*>(data)->pointer_.SeatCapabilities(seat, capabilities);
}

}  // namespace kestrin
