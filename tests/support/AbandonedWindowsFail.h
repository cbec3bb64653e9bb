#pragma once
// For the tests that run applications in their own process. When quitting has to leave a window
// thread running, the kit ends the process at once with status 0, as the program must end for
// its user; in a test that would pass whatever the test had not checked yet and skip the tests
// after it. Including this header makes that end a failure instead: one line naming the test and
// the window, and status 1.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/private/AbandonedWindows.h"

namespace kestrin::test {

[[noreturn]] inline void FailOnAbandonedWindows(const std::string& why) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "[  FAILED  ] %s.%s: %s; the application ended the process at once\n",
               test != nullptr ? test->test_suite_name() : "(no test)",
               test != nullptr ? test->name() : "", why.c_str());
  std::fflush(stderr);
  _exit(1);
}

// Set while the test program starts, before any test makes an application.
inline const bool kAbandonedWindowsFailTheTest = [] {
  kestrin::SetAbandonedWindowsHandler(&FailOnAbandonedWindows);
  return true;
}();

}  // namespace kestrin::test
