// Any text as the root window's resource database, and the same text as KESTRIN_SCALE: the
// resolution found must be a usable one, the scale must stay in range, and a warning about the
// variable must stay one line.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/x11/ScaleFactorChoice.h"
#include "platform/x11/XResourceParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto dpi = kestrin::FindXftDpi(text);
  if (dpi && !(std::isfinite(*dpi) && *dpi > 0)) std::abort();
  const kestrin::ScaleChoice choice = kestrin::ChooseScaleFactor({text, {}, dpi});
  if (choice.scale.factor < kestrin::kMinDisplayScale ||
      choice.scale.factor > kestrin::kMaxDisplayScale)
    std::abort();
  if (choice.warning.find_first_of("\r\n") != std::string_view::npos) std::abort();
  return 0;
}
