// FreeType and fontconfig are loaded only while the font is found and its glyphs rasterised:
// afterwards neither they, nor the libraries they pull in, nor the font file stay mapped, and
// every measurement is still the one FreeType gives.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/DefaultFont.h"
#include "platform/text/Font.h"
#include "platform/text/FontFile.h"
#include "platform/text/FontconfigLibrary.h"
#include "platform/text/FreeTypeLibrary.h"
#include "platform/text/Utf8.h"
#include "tests/support/TestFonts.h"

namespace kestrin {
namespace {

constexpr size_t kPrintableAsciiCount = 0x7F - 0x20;

// Characters beyond printable ASCII, some of which the test font kerns against ASCII at the
// default size ("Té", "Ý.").
const std::vector<std::string> kOtherCharacters = {"\xC3\xA9",     "\xC3\x9D",     "\xE2\x82\xAC",
                                                   "\xE2\x9C\x93", "\xEF\xBF\xBD", "\xC5\xA7"};

FontLocation TestFontLocation() {
  const auto location = FindFontFile(kDefaultFontFamily);
  if (!location) {
    ADD_FAILURE() << "the tests' fonts.conf gave no font";
    return {};
  }
  return *location;
}

std::unique_ptr<Font> OpenTestFont() {
  const FontLocation location = TestFontLocation();
  return Font::Open(location.path, location.faceIndex, kDefaultFontPixelSize);
}

// The lines of /proc/self/maps that map any of the text libraries or the font file.
std::vector<std::string> TextMappings(const std::string& fontPath) {
  const std::vector<std::string> names = {"libfreetype", "libfontconfig", "libexpat",
                                          "libpng",      "libbrotli",     fontPath};
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const std::string& name : names) {
      if (line.find(name) != std::string::npos) found.push_back(line);
    }
  }
  return found;
}

std::vector<std::string> PrintableAscii() {
  std::vector<std::string> texts;
  for (char c = 0x20; c < 0x7F; ++c) texts.emplace_back(1, c);
  return texts;
}

TEST(FontLoading, AfterFindingOpeningDrawingAndAMissNothingOfTheLibrariesStaysMapped) {
  const FontLocation location = TestFontLocation();
  ASSERT_FALSE(location.path.empty());
  const auto font = Font::Open(location.path, location.faceIndex, kDefaultFontPixelSize);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->CachedGlyphCount(), kPrintableAsciiCount) << "printable ASCII up front";
  std::string ascii;
  for (const std::string& text : PrintableAscii()) ascii += text;
  CoverageMask mask;
  font->Render(ascii, mask);
  EXPECT_EQ(font->CachedGlyphCount(), kPrintableAsciiCount);
  EXPECT_TRUE(TextMappings(location.path).empty());

  font->Render("x\xC5\xA7y", mask);
  EXPECT_EQ(font->CachedGlyphCount(), kPrintableAsciiCount + 1) << "the miss was rasterised";
  EXPECT_GT(mask.Width(), font->Ink("xy").Width());
  for (const std::string& line : TextMappings(location.path))
    ADD_FAILURE() << "still mapped: " << line;

  ASSERT_NE(DefaultFont(), nullptr);
  for (const std::string& line : TextMappings(location.path))
    ADD_FAILURE() << "still mapped after the default font: " << line;
}

TEST(FontLoading, AMissingLibraryOrFunctionLoadsNothing) {
  EXPECT_FALSE(SharedLibrary::Open("libkestrin-no-such-library.so.1").has_value());
  // A real library that has neither FreeType's nor fontconfig's functions.
  const auto zlib = SharedLibrary::Open("libz.so.1");
  ASSERT_TRUE(zlib.has_value());
  decltype(&::FT_Init_FreeType) init = nullptr;
  EXPECT_FALSE(zlib->Resolve("FT_Init_FreeType", init));
  EXPECT_EQ(init, nullptr);
  EXPECT_EQ(LoadedFreeType::Load("libz.so.1"), nullptr);
  EXPECT_EQ(LoadedFontconfig::Load("libz.so.1"), nullptr);

  EXPECT_NE(LoadedFreeType::Load(), nullptr);
  EXPECT_NE(LoadedFontconfig::Load(), nullptr);
}

// The file the dynamic loader finds for a soname.
std::string PathOfLibrary(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  link_map* map = nullptr;
  std::string path;
  if (handle != nullptr && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0) path = map->l_name;
  if (handle != nullptr) dlclose(handle);
  return path;
}

// A folder on LD_LIBRARY_PATH where a soname names zlib, a library without the functions the
// font needs. The death tests' fresh copy of the program loads that in place of the real one.
class ShadowedLibrary {
 public:
  explicit ShadowedLibrary(const char* soname) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-libs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    std::filesystem::create_symlink(PathOfLibrary("libz.so.1"), folder_ / soname);
    const char* previous = std::getenv("LD_LIBRARY_PATH");
    if (previous != nullptr) previous_ = previous;
    setenv("LD_LIBRARY_PATH", folder_.c_str(), 1);
  }
  ~ShadowedLibrary() {
    if (previous_)
      setenv("LD_LIBRARY_PATH", previous_->c_str(), 1);
    else
      unsetenv("LD_LIBRARY_PATH");
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  ShadowedLibrary(const ShadowedLibrary&) = delete;
  ShadowedLibrary& operator=(const ShadowedLibrary&) = delete;

 private:
  std::filesystem::path folder_;
  std::optional<std::string> previous_;
};

TEST(FontLoadingDeathTest, ALibraryWithoutTheFunctionsIsNoUsableFont) {
  // Named here, not asked of fontconfig: the fresh copy runs this test from its start, with
  // fontconfig perhaps shadowed.
  const FontLocation location{test::kTestFontPath, 0};
  struct Case {
    const char* soname;
    bool fontOpens;  // fontconfig stands on FreeType: without FreeType nothing works
  };
  for (const Case& shadow : {Case{kFontconfigSoname, true}, Case{kFreeTypeSoname, false}}) {
    SCOPED_TRACE(shadow.soname);
    const ShadowedLibrary shadowed(shadow.soname);
    EXPECT_EXIT(
        {
          const bool opens = Font::Open(location.path, location.faceIndex, 9) != nullptr;
          const bool none = DefaultFont() == nullptr && DefaultFont() == nullptr;
          std::exit(opens == shadow.fontOpens && none ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^kestrin: no usable sans-serif font found[^\n]*\n$");
  }
}

// FreeType asked directly, glyph by glyph, with nothing kept: what the font must agree with.
class DirectFace {
 public:
  explicit DirectFace(const FontLocation& location) : freeType_(LoadedFreeType::Load()) {
    if (!freeType_) return;
    face_ = freeType_->OpenFace(location.path, location.faceIndex);
    if (face_) ft().FT_Set_Pixel_Sizes(face_.get(), 0, static_cast<FT_UInt>(kDefaultFontPixelSize));
  }
  bool IsOpen() const { return face_ != nullptr; }

  // The glyph's advance and its bitmap as a mask around the pen.
  int32 Render(const std::string& utf8, CoverageMask& mask) const {
    const FT_UInt index = IndexOf(utf8);
    EXPECT_EQ(ft().FT_Load_Glyph(face_.get(), index, FT_LOAD_DEFAULT), 0);
    EXPECT_EQ(ft().FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    mask.coverage.clear();
    mask.ink = {};
    if (bitmap.width > 0 && bitmap.rows > 0) {
      const int32 left = face_->glyph->bitmap_left;
      const int32 top = -face_->glyph->bitmap_top;
      mask.ink = {left, top, left + static_cast<int32>(bitmap.width),
                  top + static_cast<int32>(bitmap.rows)};
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        mask.coverage.insert(mask.coverage.end(), line, line + bitmap.width);
      }
    }
    return static_cast<int32>((face_->glyph->advance.x + 32) >> 6);
  }

  int32 Kerning(const std::string& left, const std::string& right) const {
    if (!FT_HAS_KERNING(face_)) return 0;
    FT_Vector delta{};
    ft().FT_Get_Kerning(face_.get(), IndexOf(left), IndexOf(right), FT_KERNING_DEFAULT, &delta);
    return static_cast<int32>((delta.x + 32) >> 6);
  }

 private:
  const FreeTypeFunctions& ft() const { return freeType_->Functions(); }
  FT_UInt IndexOf(const std::string& utf8) const {
    size_t position = 0;
    return ft().FT_Get_Char_Index(face_.get(), DecodeUtf8(utf8, position));
  }

  std::unique_ptr<LoadedFreeType> freeType_;
  FaceHandle face_;  // after FreeType: closed before it is unloaded
};

TEST(FontLoading, GlyphsAndKerningAreWhatFreeTypeGivesForPrerenderedAndLaterCharacters) {
  const auto font = OpenTestFont();
  ASSERT_NE(font, nullptr);
  const DirectFace direct(TestFontLocation());
  ASSERT_TRUE(direct.IsOpen());
  std::vector<std::string> characters = PrintableAscii();
  characters.insert(characters.end(), kOtherCharacters.begin(), kOtherCharacters.end());

  for (const std::string& character : characters) {
    CoverageMask expected;
    CoverageMask mask;
    const int32 advance = direct.Render(character, expected);
    font->Render(character, mask);
    EXPECT_EQ(font->Advance(character), advance) << character;
    EXPECT_EQ(mask.ink, expected.ink) << character;
    EXPECT_EQ(mask.coverage, expected.coverage) << character;
  }

  int kernedPairs = 0;
  for (const std::string& left : characters) {
    for (const std::string& right : characters) {
      const int32 kerning = direct.Kerning(left, right);
      kernedPairs += kerning != 0;
      ASSERT_EQ(font->Advance(left + right) - font->Advance(left) - font->Advance(right), kerning)
          << "between '" << left << "' and '" << right << "'";
    }
  }
  EXPECT_GT(kernedPairs, 0) << "the test font kerns some of these pairs";
}

}  // namespace
}  // namespace kestrin
