#pragma once
// Finding a font file through fontconfig. Nothing of fontconfig stays in memory afterwards, not
// even its code: it is loaded for the one question, asked at start-up, and the program then
// keeps only the file's name.

#include <functional>
#include <optional>
#include <string>

#include "platform/SupportDefs.h"

namespace kestrin {

struct FontLocation {
  std::string path;
  int32 faceIndex = 0;  // the face within the file (collections hold several)
};

// The font fontconfig chooses for a family such as "sans-serif" (regular style), under the
// configuration it loads by itself ($FONTCONFIG_FILE, else the system's). nullopt when it
// knows no font at all, or when fontconfig itself cannot be loaded.
std::optional<FontLocation> FindFontFile(const char* family);

// The same answer, told as soon as it is known: while fontconfig is still loaded, before the
// configuration and the library are let go (which a process that ends right after need not
// wait for).
using FontFileFound = std::function<void(std::optional<FontLocation>)>;
void FindFontFile(const char* family, const FontFileFound& tell);

}  // namespace kestrin
