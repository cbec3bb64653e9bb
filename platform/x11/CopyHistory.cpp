#include "platform/x11/CopyHistory.h"

namespace kestrin {

void CopyHistory::Issued(unsigned long serial, const Damage::Copy& copy) {
  if (count_ == kSize) {
    forgottenUpTo_ = entries_[first_].serial;
    DropOldest();
  }
  entries_[(first_ + count_) % kSize] = Entry{serial, copy};
  ++count_;
}

void CopyHistory::CaughtUp(unsigned long serial) {
  while (count_ > 0 && entries_[first_].serial <= serial) DropOldest();
}

bool CopyHistory::Follow(unsigned long serial, PixelRegion& lost) const {
  if (forgottenUpTo_ > serial) return false;
  for (size_t i = 0; i < count_; ++i) {
    const Entry& entry = entries_[(first_ + i) % kSize];
    if (entry.serial > serial) {
      lost.IncludeMovedPart(entry.copy.source, entry.copy.dx, entry.copy.dy);
    }
  }
  return true;
}

void CopyHistory::DropOldest() {
  first_ = (first_ + 1) % kSize;
  --count_;
}

}  // namespace kestrin
