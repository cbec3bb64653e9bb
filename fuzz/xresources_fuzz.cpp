// Any text as the root window's resource database, and the same text as KESTRIN_SCALE: the
// resolution found must be a usable one, the scales must stay in range, and a warning about the
// variable must stay one line.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/private/ScaleChoice.h"
#include "platform/x11/ScaleFactorChoice.h"
#include "platform/x11/XResourceParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto dpi = kestrin::FindXftDpi(text);
  if (dpi && !(std::isfinite(*dpi) && *dpi > 0)) std::abort();
  if (kestrin::ChooseScaleFactor({{}, dpi}).factor < 0) std::abort();
  const kestrin::ScaleRequest request = kestrin::ParseScaleRequest(text);
  if (request.factor &&
      (*request.factor < kestrin::kMinDisplayScale || *request.factor > kestrin::kMaxDisplayScale))
    std::abort();
  if (request.warning.find_first_of("\r\n") != std::string_view::npos) std::abort();
  return 0;
}
