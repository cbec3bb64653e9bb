#include "platform/Bitmap.h"

#include <cmath>
#include <limits>

BBitmap::BBitmap(BRect bounds, color_space space, bool /*acceptsViews*/, bool /*needsContiguous*/)
    : bounds_(bounds), space_(space) {
  if (space != B_RGB32 || !bounds.IsValid()) return;
  const double columns = std::floor(bounds.Width()) + 1.0;
  const double rows = std::floor(bounds.Height()) + 1.0;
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
