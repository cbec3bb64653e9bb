// The name a display gets in the single-instance endpoint: one per display a user can show on,
// whatever way of writing it.

#include "platform/x11/X11DisplayName.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(X11DisplayNameTest, NamesOfOneDisplayMeetAndOtherDisplaysStayApart) {
  const struct {
    const char* name;
    const char* normalised;
  } kCases[] = {
      {":0", ":0"},
      {":0.0", ":0"},
      {":0.1", ":0"},
      {"unix:0", ":0"},
      {"unix:0.2", ":0"},
      {":00", ":0"},
      {":1", ":1"},
      {":10.0", ":10"},
      {"Remote.Example:10.0", "remote.example:10"},
      {"localhost:10", "localhost:10"},  // TCP: not the local socket of display 10
      {"tcp/host:2.0", "tcp/host:2"},
      {"[::1]:3", "[::1]:3"},
      {"decnet::0", "decnet::0"},
      {"", ""},
      {"wayland-0", "wayland-0"},  // not an X name: kept as it is
      {":x", ":x"},
      {":0.x", ":0.x"},
  };
  for (const auto& each : kCases) {
    EXPECT_EQ(NormalisedDisplayName(each.name), each.normalised) << each.name;
  }
}

}  // namespace
}  // namespace kestrin
