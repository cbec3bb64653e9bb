// Any bytes in the colours file's place: reading them must neither crash nor hand the graph a
// colour that is not opaque, and a slot no line sets keeps its default.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/ColorsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ColorsFile::Colors kDefaults = {
      rgb_color{255, 255, 255, 255}, rgb_color{255, 203, 0, 255}, rgb_color{51, 102, 153, 255},
      rgb_color{0, 0, 0, 255}};
  ColorsFile file("colors", nullptr);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ColorsFile::Colors colors = file.ReadText(text, kDefaults);
  for (size_t slot = 0; slot < colors.size(); ++slot) {
    if (colors[slot].alpha != 255) std::abort();
    if (text.find(ColorsFile::kNames[slot]) == std::string_view::npos &&
        colors[slot] != kDefaults[slot]) {
      std::abort();
    }
  }
  return 0;
}
