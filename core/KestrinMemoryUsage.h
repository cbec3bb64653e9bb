#pragma once

#include "core/KestrinValue.h"

// The share of physical memory in use. Holds nothing: every Value() asks the system afresh.
class KestrinMemoryUsage final : public KestrinValue {
 public:
  double Value() override;
};
