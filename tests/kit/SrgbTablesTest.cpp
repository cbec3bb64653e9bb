// The tables made at build time must hold the very floats the pow conversion gives.

#include "platform/private/SrgbTables.h"

#include <gtest/gtest.h>

#include "platform/private/SrgbTransfer.h"

namespace {

using kestrin::SrgbDecode;
using kestrin::srgb_tables::kLinearOfCode;
using kestrin::srgb_tables::kMidpointAbove;

TEST(SrgbTables, HoldThePowConversionOfEveryCodeAndMidpoint) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(kLinearOfCode[code], float(SrgbDecode(code / 255.0))) << code;
    if (code < 255) {
      EXPECT_EQ(kMidpointAbove[code], float(SrgbDecode((code + 0.5) / 255.0))) << code;
    }
  }
}

}  // namespace
