// Any text in /proc/meminfo's place, and the parser must neither crash nor hand out a record
// the sampler's division could not survive.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/system/MeminfoParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto pages = kestrin::ParseMeminfo(text)) {
    if (pages->maxPages < 1 || pages->usedPages < 0 || pages->usedPages > pages->maxPages)
      std::abort();
  }
  return 0;
}
