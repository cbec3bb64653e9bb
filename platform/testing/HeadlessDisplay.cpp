#include "platform/testing/HeadlessDisplay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Screen.h"
#include "platform/Window.h"
#include "platform/private/DisplayChoice.h"
#include "platform/private/WindowRegistry.h"
#include "platform/private/WindowThread.h"
#include "platform/testing/WindowStepper.h"

namespace kestrin {

namespace {

// What a screen shows where it lost the window's pixels: anything but what was presented.
constexpr uint32 kLostPixel = 0x00FF00FF;

// A window on an imagined screen. The screen keeps its own copy of the pixels and is changed
// only by presenting, with copies replayed as an X server would; so comparing it with the store
// shows whether the kit tells the screen everything it must.
class HeadlessSurface final : public DisplaySurface {
 public:
  explicit HeadlessSurface(const SurfaceSpec& spec) : x_(spec.x), y_(spec.y) {
    Resize(spec.width, spec.height);
  }

  int EventDescriptor() const override { return -1; }
  SurfaceWait BeforeSleep(bigtime_t) override { return {}; }

  void ReadEvents(SurfaceEvents& events, bool /*readable*/) override {
    if (screenUntold_) {
      screenUntold_ = false;
      events.ScreenSized(screenWidth_, screenHeight_);
    }
    if (!lost_.IsEmpty()) {
      for (const IntRect& area : lost_) events.ScreenLost(area);
      lost_.Clear();
    }
    std::vector<Input> arrived;
    arrived.swap(input_);
    for (const Input& input : arrived) {
      if (input.close) {
        events.CloseRequested();
      } else {
        events.Mouse(input.mouse);
      }
    }
  }

  PixelStore Store() override { return {store_.data(), width_, height_, width_, {}, 0}; }

  void Resize(int32 width, int32 height) override {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    const size_t size = size_t(width_) * size_t(height_);
    store_.assign(size, 0);
    screen_.assign(size, kLostPixel);
    if (mapped_) Lose({0, 0, width_, height_});
  }

  void Present(const Damage& damage, const PixelStore& store) override {
    if (!mapped_) return;
    for (const Damage::Copy* copy = damage.CopiesBegin(); copy != damage.CopiesEnd(); ++copy) {
      ReplayCopy(*copy);
    }
    for (const IntRect& area : damage.Dirty()) {
      store.ForEachPiece(
          area & IntRect{0, 0, width_, height_}, [this](const IntRect& stored, int32 contentLeft) {
            for (int32 y = stored.top; y < stored.bottom; ++y) {
              std::memcpy(&screen_[Index(contentLeft, y)], &store_[Index(stored.left, y)],
                          size_t(stored.Width()) * 4);
            }
          });
    }
    ++presents_;
  }

  void Map() override {
    mapped_ = true;
    Lose({0, 0, width_, height_});
  }
  void Unmap() override { mapped_ = false; }
  void Raise() override { ++activations_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  void MoveTo(int32 x, int32 y) override {
    x_ = x;
    y_ = y;
  }

  // Input the screen delivers at the next read of events, in this order.
  void QueueMouse(const MouseEvent& event) { input_.push_back({event, false}); }
  void QueueClose() { input_.push_back({{}, true}); }
  // The screen is that large from now on, and says so at the next read of events.
  void SizeScreen(int32 width, int32 height) {
    screenWidth_ = width;
    screenHeight_ = height;
    screenUntold_ = true;
  }

  // The screen forgets part of the window, and will say so at the next read of events.
  void Lose(const IntRect& area) {
    const IntRect clipped = area & IntRect{0, 0, width_, height_};
    if (clipped.IsEmpty()) return;
    for (int32 y = clipped.top; y < clipped.bottom; ++y) {
      std::fill_n(&screen_[Index(clipped.left, y)], clipped.Width(), kLostPixel);
    }
    lost_.Include(clipped);
  }

  // Store pixels by content position, as the window lays its store out.
  uint32 StorePixel(const PixelStore& layout, int32 x, int32 y) const {
    return Inside(x, y) ? store_[Index(layout.StoredColumn(x, y), y)] : 0;
  }
  uint32 ScreenPixel(int32 x, int32 y) const { return Inside(x, y) ? screen_[Index(x, y)] : 0; }
  bool IsMapped() const { return mapped_; }
  int64 Presents() const { return presents_; }
  int32 Activations() const { return activations_; }
  BRect Frame() const {
    return BRect(float(x_), float(y_), float(x_ + width_ - 1), float(y_ + height_ - 1));
  }

 private:
  struct Input {
    MouseEvent mouse;
    bool close;
  };

  size_t Index(int32 x, int32 y) const { return size_t(y) * size_t(width_) + size_t(x); }
  bool Inside(int32 x, int32 y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  void ReplayCopy(const Damage::Copy& copy) {
    const IntRect from = copy.source & IntRect{0, 0, width_, height_};
    const IntRect to = from.Offset(copy.dx, copy.dy) & IntRect{0, 0, width_, height_};
    if (to.IsEmpty()) return;
    const IntRect origin = to.Offset(-copy.dx, -copy.dy);
    const auto moveRow = [&](int32 y) {
      std::memmove(&screen_[Index(to.left, y + copy.dy)], &screen_[Index(origin.left, y)],
                   size_t(to.Width()) * 4);
    };
    if (copy.dy > 0) {
      for (int32 y = origin.bottom - 1; y >= origin.top; --y) moveRow(y);
    } else {
      for (int32 y = origin.top; y < origin.bottom; ++y) moveRow(y);
    }
  }

  int32 x_;
  int32 y_;
  int32 width_ = 1;
  int32 height_ = 1;
  std::string title_;
  std::vector<uint32> store_;
  std::vector<uint32> screen_;
  PixelRegion lost_;
  std::vector<Input> input_;
  bool mapped_ = false;
  int64 presents_ = 0;
  int32 activations_ = 0;
  int32 screenWidth_ = 0;
  int32 screenHeight_ = 0;
  bool screenUntold_ = false;
};

class HeadlessBackend final : public DisplayBackend {
 public:
  explicit HeadlessBackend(int32 scale) : scale_(scale) {}
  std::unique_ptr<DisplaySurface> CreateSurface(const SurfaceSpec& spec) override {
    return std::make_unique<HeadlessSurface>(spec);
  }
  int32 Scale() const override { return scale_; }
  void OfferActivationToken(std::string token) override {
    std::lock_guard lock(mutex_);
    tokens_.push_back(std::move(token));
  }
  std::vector<std::string> ActivationTokens() const {
    std::lock_guard lock(mutex_);
    return tokens_;
  }

 private:
  int32 scale_;
  mutable std::mutex mutex_;
  std::vector<std::string> tokens_;
};

std::unique_ptr<HeadlessBackend> gHeadlessBackend;

WindowThread& InternalsOf(const BWindow* window) { return *WindowRegistry::Get().Find(window); }

// Reads a window's surface with the window locked, so that a threaded window's loop is not
// drawing at the same time.
template <typename Read>
auto WithSurface(const BWindow* window, Read read) {
  auto* looper = const_cast<BWindow*>(window);
  looper->Lock();
  auto* surface = static_cast<HeadlessSurface*>(InternalsOf(window).Surface());
  auto result = read(surface);
  looper->Unlock();
  return result;
}

// The pixels of an area, row by row, from the store or from the emulated screen.
std::vector<uint32> ReadArea(const BWindow* window, BRect area, bool fromScreen) {
  const IntRect r = PixelsOf(area);
  return WithSurface(window, [&r, window, fromScreen](HeadlessSurface* surface) {
    const PixelStore& layout = InternalsOf(window).Store().Pixels();
    std::vector<uint32> pixels;
    for (int32 y = r.top; y < r.bottom; ++y) {
      for (int32 x = r.left; x < r.right; ++x) {
        if (surface == nullptr) {
          pixels.push_back(0u);
        } else {
          pixels.push_back(fromScreen ? surface->ScreenPixel(x, y)
                                      : surface->StorePixel(layout, x, y));
        }
      }
    }
    return pixels;
  });
}

}  // namespace

HeadlessDisplay::HeadlessDisplay(Loop loop, int32 scale) {
  if (gHeadlessBackend != nullptr) {
    std::fprintf(stderr, "HeadlessDisplay: only one may exist at a time\n");
    std::abort();
  }
  gHeadlessBackend = std::make_unique<HeadlessBackend>(std::clamp(scale, 1, BScreen::kMaxScale));
  UseDisplay(gHeadlessBackend.get(),
             loop == Loop::Threaded ? WindowLoops::kThreaded : WindowLoops::kStepped);
}

HeadlessDisplay::~HeadlessDisplay() {
  UseDisplay(nullptr);
  gHeadlessBackend.reset();
}

void HeadlessDisplay::Pulse(BWindow* window, int32 count) {
  WindowStepper(*window).Cycles(count, true);
}

void HeadlessDisplay::Drain(BWindow* window) { WindowStepper(*window).Drain(); }

uint32 HeadlessDisplay::Pixel(const BWindow* window, int32 x, int32 y) const {
  return WithSurface(window, [window, x, y](HeadlessSurface* surface) {
    return surface != nullptr ? surface->StorePixel(InternalsOf(window).Store().Pixels(), x, y)
                              : 0u;
  });
}

std::vector<uint32> HeadlessDisplay::Pixels(const BWindow* window, BRect area) const {
  return ReadArea(window, area, false);
}

std::vector<uint32> HeadlessDisplay::ScreenPixels(const BWindow* window, BRect area) const {
  return ReadArea(window, area, true);
}

void HeadlessDisplay::MouseDown(BWindow* window, BPoint where, uint32 buttons) {
  Deliver(window, {MouseEvent::Kind::Down, int32(std::lround(where.x)), int32(std::lround(where.y)),
                   buttons});
}

void HeadlessDisplay::MouseMoved(BWindow* window, BPoint where) {
  const uint32 held = WithSurface(
      window, [window](HeadlessSurface*) { return InternalsOf(window).MouseButtons(); });
  Deliver(window, {MouseEvent::Kind::Moved, int32(std::lround(where.x)),
                   int32(std::lround(where.y)), held});
}

void HeadlessDisplay::MouseUp(BWindow* window, BPoint where) {
  Deliver(window,
          {MouseEvent::Kind::Up, int32(std::lround(where.x)), int32(std::lround(where.y)), 0});
}

void HeadlessDisplay::MouseExited(BWindow* window) {
  Deliver(window, {MouseEvent::Kind::Exited, -1, -1, 0});
}

void HeadlessDisplay::Close(BWindow* window) {
  WithSurface(window, [](HeadlessSurface* surface) {
    if (surface != nullptr) surface->QueueClose();
    return 0;
  });
  Drain(window);
}

void HeadlessDisplay::Deliver(BWindow* window, const MouseEvent& event) {
  WithSurface(window, [&event](HeadlessSurface* surface) {
    if (surface != nullptr) surface->QueueMouse(event);
    return 0;
  });
  Drain(window);
}

void HeadlessDisplay::SizeScreen(BWindow* window, int32 width, int32 height) {
  WithSurface(window, [=](HeadlessSurface* surface) {
    if (surface != nullptr) surface->SizeScreen(width, height);
    return 0;
  });
  Drain(window);
}

void HeadlessDisplay::Expose(BWindow* window, BRect area) {
  WithSurface(window, [&area](HeadlessSurface* surface) {
    if (surface != nullptr) surface->Lose(PixelsOf(area));
    return 0;
  });
  Drain(window);
}

bool HeadlessDisplay::IsMapped(const BWindow* window) const {
  return WithSurface(
      window, [](HeadlessSurface* surface) { return surface != nullptr && surface->IsMapped(); });
}

int64 HeadlessDisplay::PresentCount(const BWindow* window) const {
  return WithSurface(window, [](HeadlessSurface* surface) {
    return surface != nullptr ? surface->Presents() : int64(0);
  });
}

std::vector<std::string> HeadlessDisplay::ActivationTokensOffered() const {
  return gHeadlessBackend->ActivationTokens();
}

int32 HeadlessDisplay::ActivateCount(const BWindow* window) const {
  return WithSurface(window, [](HeadlessSurface* surface) {
    return surface != nullptr ? surface->Activations() : int32(0);
  });
}

BRect HeadlessDisplay::ScreenFrame(const BWindow* window) const {
  return WithSurface(window, [](HeadlessSurface* surface) {
    return surface != nullptr ? surface->Frame() : BRect();
  });
}

}  // namespace kestrin
