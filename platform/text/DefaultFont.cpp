#include "platform/text/DefaultFont.h"

#include <malloc.h>

#include <cstdio>
#include <mutex>

#include "platform/text/FontFile.h"

namespace kestrin {
namespace {

std::unique_ptr<Font> OpenDefaultFont() {
  const std::optional<FontLocation> location = FindFontFile(kDefaultFontFamily);
  std::unique_ptr<Font> font;
  if (location) font = Font::Open(location->path, location->faceIndex, kDefaultFontPixelSize);
  // Finding the font parses fontconfig's whole configuration; what it freed would otherwise stay
  // resident in the heap for the program's whole life.
  malloc_trim(0);
  if (!font)
    std::fprintf(stderr, "kestrin: no usable %s font found; text will not be drawn\n",
                 kDefaultFontFamily);
  return font;
}

}  // namespace

const Font* DefaultFont() {
  static const std::unique_ptr<Font> font = OpenDefaultFont();
  return font.get();
}

}  // namespace kestrin
