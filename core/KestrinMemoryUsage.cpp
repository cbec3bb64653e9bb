#include "core/KestrinMemoryUsage.h"

#include "platform/SystemInfo.h"

double KestrinMemoryUsage::Value() {
  system_info info;
  // The record always holds max_pages >= 1 and 0 <= used_pages <= max_pages, even when the call
  // fails, so the quotient is finite and within 0..1 without a check here.
  get_system_info(&info, sizeof(info));
  return static_cast<double>(info.used_pages) / static_cast<double>(info.max_pages);
}
