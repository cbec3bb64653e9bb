#include "platform/text/Font.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/text/FreeTypeLibrary.h"
#include "platform/text/Utf8.h"

namespace kestrin {
namespace {

// The texts the program draws are ASCII: rasterising all of printable ASCII while the face is
// open means FreeType is hardly ever needed again.
constexpr char32_t kFirstPrerendered = U' ';
constexpr char32_t kLastPrerendered = U'~';

int32 RoundedPixels(FT_Pos sixtyFourths) { return static_cast<int32>((sixtyFourths + 32) >> 6); }

struct Glyph {
  FT_UInt index = 0;
  int32 advance = 0;
  InkBox ink;                   // relative to the pen position of this glyph
  std::vector<uint8> coverage;  // ink.Width() bytes per row
};

// FreeType loaded with the font's face open at its size, for as long as glyphs are rasterised.
struct OpenFace {
  std::unique_ptr<LoadedFreeType> freeType;
  FaceHandle face;  // declared after FreeType: closed before it is unloaded

  const FreeTypeFunctions& ft() const { return freeType->Functions(); }
};

std::optional<OpenFace> OpenSized(const std::string& path, int32 faceIndex, int32 pixelSize) {
  OpenFace open{LoadedFreeType::Load(), FaceHandle()};
  if (!open.freeType) return std::nullopt;
  open.face = open.freeType->OpenFace(path, faceIndex);
  if (!open.face || !FT_IS_SCALABLE(open.face) ||
      open.ft().FT_Set_Pixel_Sizes(open.face.get(), 0, static_cast<FT_UInt>(pixelSize)) != 0)
    return std::nullopt;
  return open;
}

void CopyBitmap(const FT_Bitmap& bitmap, Glyph& glyph) {
  const int32 width = static_cast<int32>(bitmap.width);
  const int32 rows = static_cast<int32>(bitmap.rows);
  glyph.coverage.resize(static_cast<size_t>(width) * static_cast<size_t>(rows));
  for (int32 y = 0; y < rows; ++y) {
    const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    std::memcpy(glyph.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(width), source,
                static_cast<size_t>(width));
  }
}

Glyph Rasterise(const OpenFace& open, char32_t code) {
  const FreeTypeFunctions& ft = open.ft();
  FT_Face face = open.face.get();
  Glyph glyph;
  glyph.index = ft.FT_Get_Char_Index(face, code);
  if (ft.FT_Load_Glyph(face, glyph.index, FT_LOAD_DEFAULT) != 0) return glyph;
  FT_GlyphSlot slot = face->glyph;
  glyph.advance = RoundedPixels(slot->advance.x);
  if (ft.FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 ||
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

// Whole pixels the pen moves between two glyphs; 0 when the face does not kern them.
int32 KerningOf(const OpenFace& open, FT_UInt left, FT_UInt right) {
  if (left == 0 || right == 0) return 0;
  FT_Vector delta{};
  if (open.ft().FT_Get_Kerning(open.face.get(), left, right, FT_KERNING_DEFAULT, &delta) != 0)
    return 0;
  return RoundedPixels(delta.x);
}

uint64 PairKey(FT_UInt left, FT_UInt right) { return (static_cast<uint64>(left) << 32) | right; }

void AddInk(InkBox& total, const InkBox& part) {
  if (part.IsEmpty()) return;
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

// Everything measured or drawn comes from what was taken from the face while it was open: the
// metrics, the rasterised glyphs and the kerning between them. The face is opened again only
// for a glyph not seen yet.
struct Font::Impl {
  std::string path;
  int32 faceIndex = 0;
  int32 pixelSize = 0;
  int32 ascent = 0;
  int32 descent = 0;
  int32 capHeight = 0;
  std::string familyName;
  bool kerning = false;
  mutable std::mutex mutex;
  std::unordered_map<char32_t, Glyph> glyphs;
  // Only the pairs whose kerning does not round to 0 pixels, by PairKey of glyph indices.
  std::unordered_map<uint64, int32> kerningPairs;

  void TakeMetrics(const OpenFace& open) {
    const FT_Face face = open.face.get();
    ascent = static_cast<int32>((face->size->metrics.ascender + 63) >> 6);
    descent = static_cast<int32>((-face->size->metrics.descender + 63) >> 6);
    familyName = face->family_name != nullptr ? face->family_name : "";
    kerning = FT_HAS_KERNING(face);
  }

  void Prerender(const OpenFace& open) {
    for (char32_t code = kFirstPrerendered; code <= kLastPrerendered; ++code)
      glyphs.emplace(code, Rasterise(open, code));
    for (const auto& [leftCode, left] : glyphs) {
      for (const auto& [rightCode, right] : glyphs) AddKerning(open, left.index, right.index);
    }
  }

  // The glyph beside every glyph kept, itself included, in both orders.
  void AddKerningWith(const OpenFace& open, FT_UInt index) {
    for (const auto& [code, other] : glyphs) {
      AddKerning(open, other.index, index);
      AddKerning(open, index, other.index);
    }
  }

  void AddKerning(const OpenFace& open, FT_UInt left, FT_UInt right) {
    if (!kerning) return;
    if (const int32 pixels = KerningOf(open, left, right); pixels != 0)
      kerningPairs[PairKey(left, right)] = pixels;
  }

  bool AllCached(std::string_view text) const {
    for (size_t position = 0; position < text.size();) {
      if (!glyphs.contains(DecodeUtf8(text, position))) return false;
    }
    return true;
  }

  // Rare: a text with a character beyond those rasterised up front. The face is opened for it
  // and let go again. Should that fail (the file or FreeType gone meanwhile) the character is
  // kept as an empty glyph, so that it is not tried on every draw.
  void RasteriseMissing(std::string_view text) {
    if (AllCached(text)) return;
    const std::optional<OpenFace> open = OpenSized(path, faceIndex, pixelSize);
    for (size_t position = 0; position < text.size();) {
      const char32_t code = DecodeUtf8(text, position);
      if (glyphs.contains(code)) continue;
      Glyph glyph = open ? Rasterise(*open, code) : Glyph{};
      const FT_UInt index = glyph.index;
      glyphs.emplace(code, std::move(glyph));
      if (open) AddKerningWith(*open, index);
    }
  }

  int32 Kerning(FT_UInt left, FT_UInt right) const {
    const auto pair = kerningPairs.find(PairKey(left, right));
    return pair != kerningPairs.end() ? pair->second : 0;
  }

  // Calls visit(glyph, penX) for each glyph of the text in order; returns the final pen x.
  // The caller holds the lock.
  template <typename Visit>
  int32 Layout(std::string_view text, Visit&& visit) {
    RasteriseMissing(text);
    int32 pen = 0;
    FT_UInt previous = 0;
    for (size_t position = 0; position < text.size();) {
      const Glyph& glyph = glyphs.find(DecodeUtf8(text, position))->second;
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
  const std::optional<OpenFace> open = OpenSized(path, faceIndex, pixelSize);
  if (!open) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->faceIndex = faceIndex;
  impl->pixelSize = pixelSize;
  impl->TakeMetrics(*open);
  impl->Prerender(*open);
  impl->capHeight = -impl->InkOf("H").top;
  return std::unique_ptr<Font>(new Font(std::move(impl)));
}

int32 Font::PixelSize() const { return impl_->pixelSize; }

int32 Font::Ascent() const { return impl_->ascent; }

int32 Font::Descent() const { return impl_->descent; }

int32 Font::CapHeight() const { return impl_->capHeight; }

std::string Font::FamilyName() const { return impl_->familyName; }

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
  if (mask.ink.IsEmpty()) return;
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
