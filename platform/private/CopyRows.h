#pragma once
// Rows of pixels copied from one image to another. A strip chart's new column is a word or a
// few a row (one per device pixel of its width): rows that narrow are moved by copies of a fixed
// size, which the compiler makes plain moves, instead of a call to memcpy for each row.

#include <cstddef>
#include <cstring>

#include "platform/SupportDefs.h"

namespace kestrin {

namespace copy_rows_detail {

template <size_t kBytes>
void Fixed(const uint8* from, ptrdiff_t fromStride, uint8* to, ptrdiff_t toStride, int32 rows) {
  for (int32 y = 0; y < rows; ++y, from += fromStride, to += toStride) {
    std::memcpy(to, from, kBytes);
  }
}

}  // namespace copy_rows_detail

// `rows` rows of `rowBytes`, each `fromStride` (`toStride`) bytes after the one before.
inline void CopyRows(const void* source, ptrdiff_t fromStride, void* target, ptrdiff_t toStride,
                     size_t rowBytes, int32 rows) {
  using copy_rows_detail::Fixed;
  const auto* from = static_cast<const uint8*>(source);
  auto* to = static_cast<uint8*>(target);
  switch (rowBytes) {
    case 4: return Fixed<4>(from, fromStride, to, toStride, rows);
    case 8: return Fixed<8>(from, fromStride, to, toStride, rows);
    case 12: return Fixed<12>(from, fromStride, to, toStride, rows);
    case 16: return Fixed<16>(from, fromStride, to, toStride, rows);
    default:
      for (int32 y = 0; y < rows; ++y, from += fromStride, to += toStride) {
        std::memcpy(to, from, rowBytes);
      }
  }
}

}  // namespace kestrin
