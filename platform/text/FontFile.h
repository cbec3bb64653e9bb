#pragma once
// Finding a font file through fontconfig. Nothing of fontconfig stays in memory afterwards: the
// program asks once, at start-up, and then keeps only the file's name.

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
// knows no font at all.
std::optional<FontLocation> FindFontFile(const char* family);

}  // namespace kestrin
