#include "platform/text/DefaultFont.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/text/FontFile.h"

namespace kestrin {
namespace {

// Finding the font parses fontconfig's whole configuration: done once, whatever the sizes.
const std::optional<FontLocation>& DefaultFontLocation() {
  static const std::optional<FontLocation> location = [] {
    std::optional<FontLocation> found = FindFontFile(kDefaultFontFamily);
    // What fontconfig freed would otherwise stay resident in the heap for the program's life.
    malloc_trim(0);
    if (!found) {
      std::fprintf(stderr, "kestrin: no usable %s font found; text will not be drawn\n",
                   kDefaultFontFamily);
    }
    return found;
  }();
  return location;
}

std::unique_ptr<Font> OpenDefaultFont(int32 scale) {
  const std::optional<FontLocation>& location = DefaultFontLocation();
  if (!location) return nullptr;
  return Font::Open(location->path, location->faceIndex, kDefaultFontPixelSize * scale);
}

}  // namespace

const Font* DefaultFont(int32 scale) {
  struct Opened {
    std::once_flag once;
    std::unique_ptr<Font> font;
  };
  static std::array<Opened, kMaxFontScale> fonts;
  Opened& opened = fonts[size_t(std::clamp(scale, 1, kMaxFontScale) - 1)];
  std::call_once(opened.once, [&opened, scale] {
    opened.font = OpenDefaultFont(std::clamp(scale, 1, kMaxFontScale));
  });
  return opened.font.get();
}

}  // namespace kestrin
