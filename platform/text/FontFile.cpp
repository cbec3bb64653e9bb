#include "platform/text/FontFile.h"

#include "platform/text/FontconfigLibrary.h"

namespace kestrin {
namespace {

std::optional<FontLocation> LocationOf(const FontconfigFunctions& fc, const FcPattern* match) {
  FcChar8* file = nullptr;
  if (fc.FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
    return std::nullopt;
  int index = 0;
  if (fc.FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  return FontLocation{reinterpret_cast<const char*>(file), index};
}

std::optional<FontLocation> MatchIn(const LoadedFontconfig& fontconfig, FcConfig* config,
                                    const char* family) {
  const FontconfigFunctions& fc = fontconfig.Functions();
  // The family is set as such, not parsed as a font name: in that syntax "sans-serif" would
  // be the family "sans" at the size "serif".
  PatternHandle wanted = fontconfig.CreatePattern();
  if (!wanted ||
      !fc.FcPatternAddString(wanted.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family)))
    return std::nullopt;
  fc.FcConfigSubstitute(config, wanted.get(), FcMatchPattern);
  fc.FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  PatternHandle match = fontconfig.Adopt(fc.FcFontMatch(config, wanted.get(), &result));
  if (!match) return std::nullopt;
  return LocationOf(fc, match.get());
}

}  // namespace

void FindFontFile(const char* family, const FontFileFound& tell) {
  const std::unique_ptr<LoadedFontconfig> fontconfig = LoadedFontconfig::Load();
  if (!fontconfig) return tell(std::nullopt);
  // A configuration of our own rather than the library's current one, so that destroying it
  // and unloading fontconfig leave nothing of it behind.
  const ConfigHandle config = fontconfig->LoadConfigAndFonts();
  if (!config) return tell(std::nullopt);
  tell(MatchIn(*fontconfig, config.get(), family));
}

std::optional<FontLocation> FindFontFile(const char* family) {
  std::optional<FontLocation> found;
  FindFontFile(family,
               [&found](std::optional<FontLocation> location) { found = std::move(location); });
  return found;
}

}  // namespace kestrin
