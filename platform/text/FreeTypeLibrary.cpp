/*
 * Opens FreeType, fills a table of pointers to its functions, then initialises the library
 * instance that faces are opened from. Load gives an object only when all three steps succeed, and
 * OpenFace relies on that instance being there.
 */
#include "platform/text/FreeTypeLibrary.h"

namespace kestrin {
namespace {

bool ResolveAll(const SharedLibrary& code, FreeTypeFunctions& f) {
#define KESTRIN_RESOLVE(name) code.Resolve(#name, f.name)
  // Stops at the first name not found; Load then drops the partly filled table.
  return KESTRIN_RESOLVE(FT_Init_FreeType) && KESTRIN_RESOLVE(FT_Done_FreeType) &&
         KESTRIN_RESOLVE(FT_New_Face) && KESTRIN_RESOLVE(FT_Done_Face) &&
         KESTRIN_RESOLVE(FT_Set_Pixel_Sizes) && KESTRIN_RESOLVE(FT_Get_Char_Index) &&
         KESTRIN_RESOLVE(FT_Load_Glyph) && KESTRIN_RESOLVE(FT_Render_Glyph) &&
         KESTRIN_RESOLVE(FT_Get_Kerning);
#undef KESTRIN_RESOLVE
}

}  // namespace

std::unique_ptr<LoadedFreeType> LoadedFreeType::Load(const char* soname) {
  std::optional<SharedLibrary> code = SharedLibrary::Open(soname);
  FreeTypeFunctions functions;
  if (!code || !ResolveAll(*code, functions)) return nullptr;
  std::unique_ptr<LoadedFreeType> loaded(new LoadedFreeType(std::move(*code), functions));
  // The constructor cannot return a failure: an empty library_ means FT_Init_FreeType failed.
  if (!loaded->library_) return nullptr;
  return loaded;
}

LoadedFreeType::LoadedFreeType(SharedLibrary code, const FreeTypeFunctions& functions)
    : code_(std::move(code)),
      functions_(functions),
      library_(nullptr, {functions.FT_Done_FreeType}) {
  FT_Library library = nullptr;
  if (functions_.FT_Init_FreeType(&library) == 0) library_.reset(library);
}

FaceHandle LoadedFreeType::OpenFace(const std::string& path, int32 faceIndex) const {
  // Stays empty if FT_New_Face fails, and the deleter is then not run.
  FaceHandle face(nullptr, {functions_.FT_Done_Face});
  FT_Face opened = nullptr;
  if (functions_.FT_New_Face(library_.get(), path.c_str(), faceIndex, &opened) == 0)
    face.reset(opened);
  return face;
}

}  // namespace kestrin
