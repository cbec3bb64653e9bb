#include "platform/text/FontFile.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace kestrin {
namespace {

struct ConfigDestroyer {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDestroyer {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using ConfigHandle = std::unique_ptr<FcConfig, ConfigDestroyer>;
using PatternHandle = std::unique_ptr<FcPattern, PatternDestroyer>;

std::optional<FontLocation> LocationOf(const FcPattern* match) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
    return std::nullopt;
  int index = 0;
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
    index = 0;
  return FontLocation{reinterpret_cast<const char*>(file), index};
}

std::optional<FontLocation> MatchIn(FcConfig* config, const char* family) {
  // The family is set as such, not parsed as a font name: in that syntax "sans-serif" would
  // be the family "sans" at the size "serif".
  PatternHandle wanted(FcPatternCreate());
  if (!wanted ||
      !FcPatternAddString(wanted.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family)))
    return std::nullopt;
  FcConfigSubstitute(config, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  PatternHandle match(FcFontMatch(config, wanted.get(), &result));
  if (!match)
    return std::nullopt;
  return LocationOf(match.get());
}

}  // namespace

std::optional<FontLocation> FindFontFile(const char* family) {
  std::optional<FontLocation> found;
  {
    // A configuration of our own rather than the library's current one, so that destroying it
    // and FcFini() below leave nothing of fontconfig behind.
    ConfigHandle config(FcInitLoadConfigAndFonts());
    if (config)
      found = MatchIn(config.get(), family);
  }
  FcFini();
  return found;
}

}  // namespace kestrin
