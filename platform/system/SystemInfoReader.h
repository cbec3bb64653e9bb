#pragma once
// What get_system_info is made of: the reading of the machine and the bounds every record it
// hands out is kept within.

#include "platform/SupportDefs.h"
#include "platform/SystemInfo.h"

namespace kestrin {

// The record brought within what get_system_info promises: max_pages >= 1 and
// 0 <= used_pages <= max_pages.
system_info WithGuarantees(system_info record);

// Fills record with this machine's page counts, read afresh, within the guarantees: B_OK, or
// B_ERROR when no source answered (the record then reads 0/1). Safe to call from any thread;
// does not allocate.
status_t ReadSystemInfo(system_info& record);

}  // namespace kestrin
