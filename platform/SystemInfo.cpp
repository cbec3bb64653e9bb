#include "platform/SystemInfo.h"

#include "platform/system/SystemInfoReader.h"

// Alone in its file, so that a program may link a get_system_info of its own instead without
// this one being pulled in beside it: the tests do, to feed page counts.
status_t get_system_info(system_info* info, size_t size) {
  if (info == nullptr || size < sizeof(system_info)) return B_BAD_VALUE;
  return kestrin::ReadSystemInfo(*info);
}
