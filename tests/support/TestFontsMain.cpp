// The main of the tests that draw or measure text: the tests' own fonts before the first test.

#include <gtest/gtest.h>

#include "tests/support/TestFonts.h"

int main(int argc, char** argv) {
  kestrin::test::UseTestFonts();
  testing::InitGoogleTest(&argc, argv);
  // Death tests start a fresh copy of the program, so no thread of a test shares their fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
