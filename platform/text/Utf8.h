#pragma once
// Decoding UTF-8 one code point at a time, without allocating.

#include <string_view>

namespace kestrin {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// The code point at text[position] and the position after it. A byte that does not start a
// valid, shortest-form sequence gives U+FFFD and moves on by one byte.
constexpr char32_t DecodeUtf8(std::string_view text, size_t& position) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(position);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  size_t length = 0;
  char32_t code = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, smallest = 0x10000;
  } else {
    ++position;
    return kReplacementCharacter;
  }
  if (position + length > text.size()) {
    ++position;
    return kReplacementCharacter;
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(position + i);
    if ((next & 0xC0) != 0x80) {
      ++position;
      return kReplacementCharacter;
    }
    code = (code << 6) | (next & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (code < smallest || code > 0x10FFFF || surrogate) {
    ++position;
    return kReplacementCharacter;
  }
  position += length;
  return code;
}

}  // namespace kestrin
