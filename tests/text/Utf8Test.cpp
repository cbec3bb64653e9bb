/*
 * Decodes short byte strings to their end and compares the code points with a table of valid and
 * malformed UTF-8.
 */
#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kestrin {
namespace {

std::vector<char32_t> Decode(std::string_view text) {
  std::vector<char32_t> codes;
  // DecodeUtf8 moves position on itself, so the loop has no step; a call that consumed nothing
  // would never let it end.
  for (size_t position = 0; position < text.size();) codes.push_back(DecodeUtf8(text, position));
  return codes;
}

struct Utf8Case {
  const char* name;
  // Made from a literal, so a zero byte would end it early.
  std::string_view bytes;
  std::vector<char32_t> codes;
};

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, GivesCodePointsAndReplacesWhatIsInvalid) {
  EXPECT_EQ(Decode(GetParam().bytes), GetParam().codes);
}

constexpr char32_t R = kReplacementCharacter;

// Malformed input expects one replacement per rejected byte, not per sequence: F4 90 80 80 would
// be 0x110000, past 0x10FFFF, and gives four. After C3 the "(" is no continuation, so it must
// survive as itself.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Decoding,
    testing::Values(Utf8Case{"ascii", "12MB", {U'1', U'2', U'M', U'B'}},
                    Utf8Case{"two_bytes", "\xC3\xA9", {U'\u00E9'}},
                    Utf8Case{"three_bytes", "\xE2\x82\xAC!", {U'\u20AC', U'!'}},
                    Utf8Case{"four_bytes", "\xF0\x9F\x98\x80", {U'\U0001F600'}},
                    Utf8Case{"overlong_slash", "\xC0\xAF", {R, R}},
                    Utf8Case{"cut_short", "a\xE2\x82", {U'a', R, R}},
                    Utf8Case{"surrogate", "\xED\xA0\x80", {R, R, R}},
                    Utf8Case{"beyond_unicode", "\xF4\x90\x80\x80", {R, R, R, R}},
                    Utf8Case{"lone_continuation", "\x80z", {R, U'z'}},
                    Utf8Case{"bad_continuation", "\xC3(", {R, U'('}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrin
