#include "platform/system/ShowableName.h"

#include "platform/text/Utf8.h"

namespace kestrin {

namespace {

constexpr char32_t kEllipsis = U'\u2026';

// Marks and overrides that would reorder the text around them, and so what follows in the
// readout: ALM, LRM, RLM, the embeddings and overrides, the isolates.
constexpr bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// C0, DEL, C1, and the line and paragraph separators: nothing a one-line name may hold.
constexpr bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

std::size_t EncodedLength(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void Encode(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = char(c);
  } else if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
  } else {
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::size_t WriteShowableName(std::string_view raw, char* out, std::size_t size,
                              int maxCodePoints) {
  if (size == 0) return 0;
  // Room for the ellipsis and the terminator is kept back all along.
  const std::size_t room = size - 1 - EncodedLength(kEllipsis);
  std::size_t length = 0;
  int codePoints = 0;
  bool cut = false;
  for (std::size_t position = 0; position < raw.size();) {
    char32_t c = DecodeUtf8(raw, position);
    if (IsBidiControl(c)) continue;
    if (IsControl(c)) c = kReplacementCharacter;
    if (codePoints == maxCodePoints - 1 && position < raw.size()) {
      // One more would fit only if it is the last one to show.
      std::size_t next = position;
      bool more = false;
      while (next < raw.size() && !more) more = !IsBidiControl(DecodeUtf8(raw, next));
      if (more) {
        cut = true;
        break;
      }
    }
    if (codePoints == maxCodePoints || length + EncodedLength(c) > room) {
      cut = true;
      break;
    }
    Encode(c, out + length);
    length += EncodedLength(c);
    ++codePoints;
  }
  if (cut) {
    Encode(kEllipsis, out + length);
    length += EncodedLength(kEllipsis);
  } else if (length == 0) {
    out[length++] = '?';
  }
  out[length] = '\0';
  return length;
}

}  // namespace kestrin
