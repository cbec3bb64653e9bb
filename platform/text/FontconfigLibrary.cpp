/*
 * Opens fontconfig, fills a table of pointers to its functions and keeps both in one object that
 * makes configurations and patterns. Each handle carries its own destroy pointer into the mapped
 * library.
 */
#include "platform/text/FontconfigLibrary.h"

namespace kestrin {
namespace {

bool ResolveAll(const SharedLibrary& code, FontconfigFunctions& f) {
// FcFini, say, becomes code.Resolve("FcFini", f.FcFini), so the name looked up and the field
// filled cannot differ.
#define KESTRIN_RESOLVE(name) code.Resolve(#name, f.name)
  return KESTRIN_RESOLVE(FcInitLoadConfigAndFonts) && KESTRIN_RESOLVE(FcConfigDestroy) &&
         KESTRIN_RESOLVE(FcConfigSubstitute) && KESTRIN_RESOLVE(FcDefaultSubstitute) &&
         KESTRIN_RESOLVE(FcFontMatch) && KESTRIN_RESOLVE(FcPatternCreate) &&
         KESTRIN_RESOLVE(FcPatternDestroy) && KESTRIN_RESOLVE(FcPatternAddString) &&
         KESTRIN_RESOLVE(FcPatternGetString) && KESTRIN_RESOLVE(FcPatternGetInteger) &&
         KESTRIN_RESOLVE(FcFini);
#undef KESTRIN_RESOLVE
}

}  // namespace

std::unique_ptr<LoadedFontconfig> LoadedFontconfig::Load(const char* soname) {
  std::optional<SharedLibrary> code = SharedLibrary::Open(soname);
  FontconfigFunctions functions;
  if (!code || !ResolveAll(*code, functions)) return nullptr;
  return std::unique_ptr<LoadedFontconfig>(new LoadedFontconfig(std::move(*code), functions));
}

// The body runs before code_ is destroyed, so FcFini is still mapped when called.
LoadedFontconfig::~LoadedFontconfig() { functions_.FcFini(); }

ConfigHandle LoadedFontconfig::LoadConfigAndFonts() const {
  return ConfigHandle(functions_.FcInitLoadConfigAndFonts(), {functions_.FcConfigDestroy});
}

PatternHandle LoadedFontconfig::CreatePattern() const {
  return Adopt(functions_.FcPatternCreate());
}

// Takes ownership; a null pattern gives an empty handle, which destroys nothing.
PatternHandle LoadedFontconfig::Adopt(FcPattern* pattern) const {
  return PatternHandle(pattern, {functions_.FcPatternDestroy});
}

}  // namespace kestrin
