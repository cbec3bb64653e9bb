#include "platform/x11/XSettingsParser.h"

#include <cstddef>
#include <string_view>

namespace kestrin {

namespace {

enum SettingType : uint8_t { kInteger = 0, kString = 1, kColor = 2 };

// A cursor over the property that fails for good at the first read past its end.
class SettingsReader {
 public:
  SettingsReader(std::span<const uint8_t> bytes, bool mostSignificantFirst)
      : bytes_(bytes), mostSignificantFirst_(mostSignificantFirst) {}

  bool Failed() const { return failed_; }

  std::span<const uint8_t> Take(size_t count) {
    if (failed_ || count > bytes_.size() - offset_) {
      failed_ = true;
      return {};
    }
    const auto taken = bytes_.subspan(offset_, count);
    offset_ += count;
    return taken;
  }

  // Names and strings are padded to a multiple of four bytes.
  std::span<const uint8_t> TakePadded(size_t count) {
    const auto taken = Take(count);
    Take((4 - count % 4) % 4);
    return taken;
  }

  uint8_t Card8() {
    const auto byte = Take(1);
    return byte.empty() ? 0 : byte[0];
  }

  uint16_t Card16() { return static_cast<uint16_t>(Unsigned(2)); }
  uint32_t Card32() { return static_cast<uint32_t>(Unsigned(4)); }

 private:
  uint64_t Unsigned(size_t width) {
    const auto taken = Take(width);
    uint64_t value = 0;
    for (size_t i = 0; i < taken.size(); ++i) {
      const size_t index = mostSignificantFirst_ ? i : taken.size() - 1 - i;
      value = value << 8 | taken[index];
    }
    return value;
  }

  std::span<const uint8_t> bytes_;
  bool mostSignificantFirst_;
  size_t offset_ = 0;
  bool failed_ = false;
};

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads one setting, keeping its integer value if its name is one of ours. False when the data
// ends inside it or its type is unknown.
bool ReadSetting(SettingsReader& reader, XSettingsScaleHints& hints) {
  const uint8_t type = reader.Card8();
  reader.Take(1);
  const std::string_view name = AsText(reader.TakePadded(reader.Card16()));
  reader.Card32();  // the serial of its last change
  switch (type) {
    case kInteger: {
      const auto value = static_cast<int32_t>(reader.Card32());
      if (reader.Failed()) return false;
      if (name == "Gdk/WindowScalingFactor") hints.windowScalingFactor = value;
      if (name == "Xft/DPI") hints.xftDpi = value;
      return true;
    }
    case kString: reader.TakePadded(reader.Card32()); return !reader.Failed();
    case kColor:
      reader.Take(4 * sizeof(uint16_t));  // red, blue, green, alpha
      return !reader.Failed();
    default: return false;
  }
}

}  // namespace

XSettingsScaleHints ParseXSettingsScaleHints(std::span<const uint8_t> property) {
  if (property.empty() || property[0] > 1) return {};
  SettingsReader reader(property, property[0] == 1);
  reader.Take(4);   // byte order and padding
  reader.Card32();  // the manager's serial
  const uint32_t count = reader.Card32();
  if (reader.Failed()) return {};
  // Each setting takes at least twelve bytes, so a count beyond the data ends the loop early.
  XSettingsScaleHints hints;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadSetting(reader, hints)) return {};
  }
  return hints;
}

}  // namespace kestrin
