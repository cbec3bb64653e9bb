#pragma once

#include "platform/SupportDefs.h"

// One reading of a sampled value: the share, and the total it is a share of, taken together so
// that a graph and whoever labels its total never disagree.
struct KestrinSample {
  double share;  // nominally 0..1
  int64 total;   // in the value's own unit (pages for memory); 0 for a value with no total
  // Swap space and the part of it in use, in pages, from the same reading: 0 and 0 for a value
  // without swap, or a machine without any.
  int64 swapTotal = 0;
  int64 swapUsed = 0;
};

// One measurement of the machine as a fraction of its capacity, nominally 0 to 1: what a graph
// plots, kept apart from what is measured. A graph only reads the value it is given and never
// deletes it through this interface, hence the protected, non-virtual destructor.
class KestrinValue {
 public:
  virtual double Value() = 0;

  // The share with its total, from one reading, for a caller that shows the total as well. A
  // value with no total to show keeps this one: its Value() and a total of 0.
  virtual KestrinSample Sample() { return {Value(), 0}; }

 protected:
  KestrinValue() = default;
  KestrinValue(const KestrinValue&) = default;
  KestrinValue& operator=(const KestrinValue&) = default;
  ~KestrinValue() = default;
};
