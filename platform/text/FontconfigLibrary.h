#pragma once
// fontconfig loaded at run time, only while the font file is being looked up. The program is not
// linked against it: its functions are looked up by name when it is loaded.

#include <fontconfig/fontconfig.h>

#include <memory>

#include "platform/text/SharedLibrary.h"

namespace kestrin {

inline constexpr const char* kFontconfigSoname = "libfontconfig.so.1";

// The fontconfig functions the text module calls, each named and typed as the function it
// points at.
struct FontconfigFunctions {
  decltype(&::FcInitLoadConfigAndFonts) FcInitLoadConfigAndFonts = nullptr;
  decltype(&::FcConfigDestroy) FcConfigDestroy = nullptr;
  decltype(&::FcConfigSubstitute) FcConfigSubstitute = nullptr;
  decltype(&::FcDefaultSubstitute) FcDefaultSubstitute = nullptr;
  decltype(&::FcFontMatch) FcFontMatch = nullptr;
  decltype(&::FcPatternCreate) FcPatternCreate = nullptr;
  decltype(&::FcPatternDestroy) FcPatternDestroy = nullptr;
  decltype(&::FcPatternAddString) FcPatternAddString = nullptr;
  decltype(&::FcPatternGetString) FcPatternGetString = nullptr;
  decltype(&::FcPatternGetInteger) FcPatternGetInteger = nullptr;
  decltype(&::FcFini) FcFini = nullptr;
};

using ConfigHandle =
    std::unique_ptr<FcConfig, ReleaseWith<FcConfig*, decltype(&::FcConfigDestroy)>>;
using PatternHandle =
    std::unique_ptr<FcPattern, ReleaseWith<FcPattern*, decltype(&::FcPatternDestroy)>>;

// fontconfig's code mapped in and its functions resolved. When this object goes, FcFini frees
// what fontconfig still keeps and the library is unloaded, with the libraries it pulled in
// unless something else still holds them. Configurations and patterns must go before it.
class LoadedFontconfig {
 public:
  // nullptr when the library or one of its functions is missing.
  static std::unique_ptr<LoadedFontconfig> Load(const char* soname = kFontconfigSoname);
  ~LoadedFontconfig();
  LoadedFontconfig(const LoadedFontconfig&) = delete;
  LoadedFontconfig& operator=(const LoadedFontconfig&) = delete;

  const FontconfigFunctions& Functions() const { return functions_; }

  // Null when fontconfig cannot make it.
  ConfigHandle LoadConfigAndFonts() const;
  PatternHandle CreatePattern() const;
  PatternHandle Adopt(FcPattern* pattern) const;

 private:
  LoadedFontconfig(SharedLibrary code, const FontconfigFunctions& functions)
      : code_(std::move(code)), functions_(functions) {}

  SharedLibrary code_;
  FontconfigFunctions functions_;
};

}  // namespace kestrin
