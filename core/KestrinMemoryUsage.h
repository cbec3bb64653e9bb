#pragma once

#include "core/KestrinValue.h"

// The share of physical memory in use. Holds nothing: every Value() asks the system afresh.
class KestrinMemoryUsage final : public KestrinValue {
 public:
  double Value() override;

  // The same reading with its total: the pages of physical memory (>= 1, of kPageSizeBytes), and
  // the swap's pages.
  KestrinSample Sample() override;
};
