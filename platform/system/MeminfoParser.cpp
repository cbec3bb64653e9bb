#include "platform/system/MeminfoParser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

namespace kestrin {

namespace {

constexpr uint64 kMaxCount = std::numeric_limits<uint64>::max();

enum Field : std::size_t {
  kMemTotal,
  kMemAvailable,
  kMemFree,
  kBuffers,
  kCached,
  kSReclaimable,
  kSwapTotal,
  kSwapFree,
  kFieldCount
};

constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "MemTotal", "MemAvailable", "MemFree", "Buffers", "Cached", "SReclaimable", "SwapTotal", "SwapFree"};

using FieldValues = std::array<std::optional<uint64>, kFieldCount>;

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

uint64 SaturatingAdd(uint64 a, uint64 b) { return a > kMaxCount - b ? kMaxCount : a + b; }

// "   16314164 kB" -> 16314164. A number too long for 64 bits saturates; anything but blanks
// around "<digits> kB" (a line cut short included) makes the value unusable.
std::optional<uint64> ParseKibibytes(std::string_view text) {
  text = SkipBlanks(text);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint64 value = 0;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    const auto digit = static_cast<uint64>(text.front() - '0');
    value = value > (kMaxCount - digit) / 10 ? kMaxCount : value * 10 + digit;
    text.remove_prefix(1);
  }
  text = SkipBlanks(text);
  if (!text.starts_with("kB")) return std::nullopt;
  if (!SkipBlanks(text.substr(2)).empty()) return std::nullopt;
  return value;
}

// Keeps the first usable value of each field.
void TakeField(std::string_view line, FieldValues& values) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const auto name = line.substr(0, colon);
  const auto known = std::find(kFieldNames.begin(), kFieldNames.end(), name);
  if (known == kFieldNames.end()) return;
  auto& slot = values[static_cast<std::size_t>(known - kFieldNames.begin())];
  if (!slot) slot = ParseKibibytes(line.substr(colon + 1));
}

bool HasEverythingNeeded(const FieldValues& values) {
  return values[kMemTotal] && values[kMemAvailable] && values[kSwapTotal] && values[kSwapFree];
}

// Every kernel since MemAvailable came has it on the third line, after MemTotal, and the swap
// some dozen lines later: the reading ends there. Without them (older kernels, or a field gone
// missing) the whole text is read, and a field in another place is found wherever it is.
FieldValues TakeFields(std::string_view text) {
  FieldValues values{};
  while (!text.empty() && !HasEverythingNeeded(values)) {
    const auto end = text.find('\n');
    TakeField(text.substr(0, end), values);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return values;
}

std::optional<uint64> AvailableKibibytes(const FieldValues& values) {
  if (values[kMemAvailable]) return values[kMemAvailable];
  if (!values[kMemFree]) return std::nullopt;
  uint64 available = *values[kMemFree];
  for (Field reclaimable : {kBuffers, kCached, kSReclaimable})
    available = SaturatingAdd(available, values[reclaimable].value_or(0));
  return available;
}

}  // namespace

std::optional<MemoryPages> ParseMeminfo(std::string_view text) {
  const FieldValues values = TakeFields(text);
  const std::optional<uint64> available = AvailableKibibytes(values);
  if (!values[kMemTotal] || *values[kMemTotal] == 0 || !available) return std::nullopt;
  MemoryPages pages = PagesFromKibibytes(*values[kMemTotal], *available);
  // Swap only from a whole pair: a total without its free part tells nothing of its use.
  if (values[kSwapTotal] && values[kSwapFree])
    SetSwapFromKibibytes(pages, *values[kSwapTotal], *values[kSwapFree]);
  return pages;
}

}  // namespace kestrin
