#pragma once
// FreeType loaded at run time, only while glyphs are being rasterised. The program is not linked
// against it: its functions are looked up by name when it is loaded.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>

#include "platform/SupportDefs.h"
#include "platform/text/SharedLibrary.h"

namespace kestrin {

inline constexpr const char* kFreeTypeSoname = "libfreetype.so.6";

// The FreeType functions the text module calls. Each member is named and typed as the function
// it points at, so that calls read as in FreeType's documentation.
struct FreeTypeFunctions {
  decltype(&::FT_Init_FreeType) FT_Init_FreeType = nullptr;
  decltype(&::FT_Done_FreeType) FT_Done_FreeType = nullptr;
  decltype(&::FT_New_Face) FT_New_Face = nullptr;
  decltype(&::FT_Done_Face) FT_Done_Face = nullptr;
  decltype(&::FT_Set_Pixel_Sizes) FT_Set_Pixel_Sizes = nullptr;
  decltype(&::FT_Get_Char_Index) FT_Get_Char_Index = nullptr;
  decltype(&::FT_Load_Glyph) FT_Load_Glyph = nullptr;
  decltype(&::FT_Render_Glyph) FT_Render_Glyph = nullptr;
  decltype(&::FT_Get_Kerning) FT_Get_Kerning = nullptr;
};

using FaceHandle = std::unique_ptr<FT_FaceRec_, ReleaseWith<FT_Face, decltype(&::FT_Done_Face)>>;

// FreeType's code mapped in, its functions resolved and one FT_Library made with them. When
// this object goes, the library is done and FreeType is unloaded, with the libraries it pulled
// in unless something else still holds them.
class LoadedFreeType {
 public:
  // nullptr when the library, one of its functions or FT_Init_FreeType fails.
  static std::unique_ptr<LoadedFreeType> Load(const char* soname = kFreeTypeSoname);
  LoadedFreeType(const LoadedFreeType&) = delete;
  LoadedFreeType& operator=(const LoadedFreeType&) = delete;

  const FreeTypeFunctions& Functions() const { return functions_; }

  // The face `faceIndex` of the file; null when FreeType cannot open it. The face must go
  // before this object does.
  FaceHandle OpenFace(const std::string& path, int32 faceIndex) const;

 private:
  using LibraryHandle =
      std::unique_ptr<FT_LibraryRec_, ReleaseWith<FT_Library, decltype(&::FT_Done_FreeType)>>;

  LoadedFreeType(SharedLibrary code, const FreeTypeFunctions& functions);

  SharedLibrary code_;
  FreeTypeFunctions functions_;
  LibraryHandle library_;  // declared last: done before the code is unloaded
};

}  // namespace kestrin
