#pragma once

#include "core/KestrinValue.h"
#include "platform/SupportDefs.h"

// One reading of physical memory: the share in use and the total it is a share of.
struct KestrinMemorySample {
  double share;    // 0..1
  int64 maxPages;  // >= 1, in pages of kPageSizeBytes
};

// The share of physical memory in use. Holds nothing: every Value() asks the system afresh.
class KestrinMemoryUsage final : public KestrinValue {
 public:
  double Value() override;

  // The same reading with its total, for a caller that also shows the total: one read of the
  // system gives both, so the two always agree.
  static KestrinMemorySample Sample();
};
