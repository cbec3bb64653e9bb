// Any bytes in an XSETTINGS manager's property: the parser must read within them, and the scale
// chosen from whatever it finds must be a whole number the kit can clamp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/x11/ScaleFactorChoice.h"
#include "platform/x11/XSettingsParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kestrin::XSettingsScaleHints hints = kestrin::ParseXSettingsScaleHints({data, size});
  if (kestrin::ChooseScaleFactor({hints, {}}).factor < 0) std::abort();
  return 0;
}
