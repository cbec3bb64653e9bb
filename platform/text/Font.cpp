#include "platform/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/text/Utf8.h"

namespace kestrin {
namespace {

struct LibraryCloser {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryHandle = std::unique_ptr<FT_LibraryRec_, LibraryCloser>;
using FaceHandle = std::unique_ptr<FT_FaceRec_, FaceCloser>;

int32 RoundedPixels(FT_Pos sixtyFourths) {
  return static_cast<int32>((sixtyFourths + 32) >> 6);
}

struct Glyph {
  FT_UInt index = 0;
  int32 advance = 0;
  InkBox ink;  // relative to the pen position of this glyph
  std::vector<uint8> coverage;  // ink.Width() bytes per row
};

void CopyBitmap(const FT_Bitmap& bitmap, Glyph& glyph) {
  const int32 width = static_cast<int32>(bitmap.width);
  const int32 rows = static_cast<int32>(bitmap.rows);
  glyph.coverage.resize(static_cast<size_t>(width) * static_cast<size_t>(rows));
  for (int32 y = 0; y < rows; ++y) {
    const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    std::memcpy(glyph.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                source, static_cast<size_t>(width));
  }
}

void AddInk(InkBox& total, const InkBox& part) {
  if (part.IsEmpty())
    return;
  if (total.IsEmpty()) {
    total = part;
    return;
  }
  total.left = std::min(total.left, part.left);
  total.top = std::min(total.top, part.top);
  total.right = std::max(total.right, part.right);
  total.bottom = std::max(total.bottom, part.bottom);
}

InkBox Shifted(const InkBox& box, int32 dx) {
  return {box.left + dx, box.top, box.right + dx, box.bottom};
}

}  // namespace

struct Font::Impl {
  LibraryHandle library;
  FaceHandle face;  // after the library: destroyed before it
  int32 pixelSize = 0;
  int32 capHeight = 0;
  bool kerning = false;
  mutable std::mutex mutex;
  std::unordered_map<char32_t, Glyph> glyphs;

  const Glyph& GlyphFor(char32_t code) {
    auto cached = glyphs.find(code);
    if (cached != glyphs.end())
      return cached->second;
    return glyphs.emplace(code, Rasterise(code)).first->second;
  }

  Glyph Rasterise(char32_t code) const {
    Glyph glyph;
    glyph.index = FT_Get_Char_Index(face.get(), code);
    if (FT_Load_Glyph(face.get(), glyph.index, FT_LOAD_DEFAULT) != 0)
      return glyph;
    FT_GlyphSlot slot = face->glyph;
    glyph.advance = RoundedPixels(slot->advance.x);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 ||
        slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
      return glyph;
    CopyBitmap(slot->bitmap, glyph);
    if (!glyph.coverage.empty()) {
      glyph.ink = {slot->bitmap_left, -slot->bitmap_top,
                   slot->bitmap_left + static_cast<int32>(slot->bitmap.width),
                   -slot->bitmap_top + static_cast<int32>(slot->bitmap.rows)};
    }
    return glyph;
  }

  int32 Kerning(FT_UInt left, FT_UInt right) const {
    if (!kerning || left == 0 || right == 0)
      return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(face.get(), left, right, FT_KERNING_DEFAULT, &delta) != 0)
      return 0;
    return RoundedPixels(delta.x);
  }

  // Calls visit(glyph, penX) for each glyph of the text in order; returns the final pen x.
  // The caller holds the lock.
  template <typename Visit>
  int32 Layout(std::string_view text, Visit&& visit) {
    int32 pen = 0;
    FT_UInt previous = 0;
    for (size_t position = 0; position < text.size();) {
      const Glyph& glyph = GlyphFor(DecodeUtf8(text, position));
      pen += Kerning(previous, glyph.index);
      visit(glyph, pen);
      pen += glyph.advance;
      previous = glyph.index;
    }
    return pen;
  }

  InkBox InkOf(std::string_view text) {
    InkBox total;
    Layout(text, [&](const Glyph& glyph, int32 pen) { AddInk(total, Shifted(glyph.ink, pen)); });
    return total;
  }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

std::unique_ptr<Font> Font::Open(const std::string& path, int32 faceIndex, int32 pixelSize) {
  auto impl = std::make_unique<Impl>();
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0)
    return nullptr;
  impl->library.reset(library);
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), faceIndex, &face) != 0)
    return nullptr;
  impl->face.reset(face);
  if (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
    return nullptr;
  impl->pixelSize = pixelSize;
  impl->kerning = FT_HAS_KERNING(face);
  impl->capHeight = -impl->InkOf("H").top;
  return std::unique_ptr<Font>(new Font(std::move(impl)));
}

int32 Font::PixelSize() const {
  return impl_->pixelSize;
}

int32 Font::Ascent() const {
  return static_cast<int32>((impl_->face->size->metrics.ascender + 63) >> 6);
}

int32 Font::Descent() const {
  return static_cast<int32>((-impl_->face->size->metrics.descender + 63) >> 6);
}

int32 Font::CapHeight() const {
  return impl_->capHeight;
}

std::string Font::FamilyName() const {
  const char* family = impl_->face->family_name;
  return family != nullptr ? family : "";
}

int32 Font::Advance(std::string_view text) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->Layout(text, [](const Glyph&, int32) {});
}

InkBox Font::Ink(std::string_view text) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->InkOf(text);
}

void Font::Render(std::string_view text, CoverageMask& mask) const {
  std::lock_guard lock(impl_->mutex);
  mask.ink = impl_->InkOf(text);
  const int32 width = mask.Width();
  mask.coverage.assign(static_cast<size_t>(width) * static_cast<size_t>(mask.Height()), 0);
  if (mask.ink.IsEmpty())
    return;
  impl_->Layout(text, [&](const Glyph& glyph, int32 pen) {
    const int32 x0 = glyph.ink.left + pen - mask.ink.left;
    const int32 y0 = glyph.ink.top - mask.ink.top;
    for (int32 y = 0; y < glyph.ink.Height(); ++y) {
      const uint8* source = glyph.coverage.data() + static_cast<size_t>(y * glyph.ink.Width());
      uint8* target = mask.coverage.data() + static_cast<size_t>((y0 + y) * width + x0);
      // Neighbouring glyphs that touch cover different parts of a shared pixel: add them.
      for (int32 x = 0; x < glyph.ink.Width(); ++x)
        target[x] = static_cast<uint8>(std::min(255, target[x] + source[x]));
    }
  });
}

size_t Font::CachedGlyphCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->glyphs.size();
}

}  // namespace kestrin
