#pragma once
// An _XSETTINGS_SETTINGS property built as a manager writes it, in either byte order, for the
// parser's tests, its fuzzer's seeds and the fake manager of the server tests.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrin::test {

class XSettingsBytes {
 public:
  explicit XSettingsBytes(bool mostSignificantFirst = false)
      : mostSignificantFirst_(mostSignificantFirst) {
    bytes_ = {static_cast<uint8_t>(mostSignificantFirst ? 1 : 0), 0, 0, 0};
    Card32(7);  // serial
    Card32(0);  // count, set as settings are added
  }

  XSettingsBytes& Integer(std::string_view name, int32_t value) {
    Head(0, name);
    Card32(static_cast<uint32_t>(value));
    return Counted();
  }

  XSettingsBytes& String(std::string_view name, std::string_view value) {
    Head(1, name);
    Card32(static_cast<uint32_t>(value.size()));
    Padded(value);
    return Counted();
  }

  XSettingsBytes& Color(std::string_view name) {
    Head(2, name);
    for (uint16_t channel : {0xFFFF, 0x8000, 0x0000, 0xFFFF}) Card16(channel);
    return Counted();
  }

  // The count the header claims, whatever was added.
  XSettingsBytes& ClaimCount(uint32_t count) {
    count_ = count;
    Put32At(8, count);
    return *this;
  }

  XSettingsBytes& Raw(std::vector<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Head(uint8_t type, std::string_view name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    Card16(static_cast<uint16_t>(name.size()));
    Padded(name);
    Card32(3);  // serial of the last change
  }

  XSettingsBytes& Counted() { return ClaimCount(count_ + 1); }

  void Padded(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.resize(bytes_.size() + (4 - text.size() % 4) % 4, 0);
  }

  void Card16(uint16_t value) { PutBytes(value, 2); }
  void Card32(uint32_t value) { PutBytes(value, 4); }

  void PutBytes(uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (mostSignificantFirst_ ? width - 1 - i : i);
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
  }

  void Put32At(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = 8 * (mostSignificantFirst_ ? 3 - i : i);
      bytes_[offset + i] = static_cast<uint8_t>(value >> shift);
    }
  }

  bool mostSignificantFirst_;
  uint32_t count_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace kestrin::test
