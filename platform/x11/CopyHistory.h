#pragma once
// Copies replayed on the server, remembered until the server has caught up with them: an
// exposure (or the GraphicsExpose of one copy) names pixels that later copies may already have
// moved on. Requests are named by their serial numbers; nothing here talks to X.

#include <array>
#include <cstddef>

#include "platform/private/PixelRegion.h"

namespace kestrin {

class CopyHistory {
 public:
  // The copy is sent as the request with this serial. Past kSize copies in flight the oldest
  // is forgotten.
  void Issued(unsigned long serial, const Damage::Copy& copy);
  // The server has processed every request up to this serial.
  void CaughtUp(unsigned long serial);
  // Where the pixels lost by the request with `serial` are now, after the later copies.
  // False when that is no longer known.
  bool Follow(unsigned long serial, PixelRegion& lost) const;

  static constexpr size_t kSize = 16;

 private:
  struct Entry {
    unsigned long serial;
    Damage::Copy copy;
  };

  void DropOldest();

  std::array<Entry, kSize> entries_{};
  size_t first_ = 0;
  size_t count_ = 0;
  unsigned long forgottenUpTo_ = 0;
};

}  // namespace kestrin
