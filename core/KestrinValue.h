#pragma once

// One measurement of the machine as a fraction of its capacity, nominally 0 to 1: what the graph
// plots, kept apart from what is measured. Samples are made by value where they are read and
// never deleted through this interface, hence the protected, non-virtual destructor.
class KestrinValue {
 public:
  virtual double Value() = 0;

 protected:
  KestrinValue() = default;
  KestrinValue(const KestrinValue&) = default;
  KestrinValue& operator=(const KestrinValue&) = default;
  ~KestrinValue() = default;
};
