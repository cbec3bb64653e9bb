#include "platform/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Screen.h"

BBitmap::BBitmap(BRect bounds, color_space space, bool /*acceptsViews*/, bool /*needsContiguous*/,
                 int32 scale)
    : bounds_(bounds), space_(space), scale_(std::clamp(scale, 1, BScreen::kMaxScale)) {
  if (space != B_RGB32 || !bounds.IsValid() || scale != scale_) return;
  const double columns = (std::floor(bounds.Width()) + 1.0) * scale;
  const double rows = (std::floor(bounds.Height()) + 1.0) * scale;
  // Far beyond any window, and small enough that BitsLength() fits an int32.
  constexpr double kMaxPixels = std::numeric_limits<int32>::max() / 4;
  if (columns * rows > kMaxPixels) return;
  width_ = static_cast<int32>(columns);
  height_ = static_cast<int32>(rows);
  bytesPerRow_ = width_ * 4;
  // Value-initialised: a new bitmap shows black, never whatever the memory held before.
  pixels_ = std::make_unique<uint32[]>(static_cast<size_t>(width_) * static_cast<size_t>(height_));
}

BBitmap::~BBitmap() = default;

status_t BBitmap::InitCheck() const { return pixels_ != nullptr ? B_OK : B_BAD_VALUE; }
