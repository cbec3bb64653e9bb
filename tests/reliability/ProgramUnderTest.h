#pragma once
// The real program in a process of its own for the reliability tests, started with the test's
// environment (DISPLAY, XDG_RUNTIME_DIR) and its stderr captured; and what the tests compare of
// its main window on screen.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/MainWindowGeometry.h"
#include "platform/SupportDefs.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Patience.h"

namespace reliability {

using kestrin::test::ChildProcess;
using kestrin::test::DescribeStatus;
using kestrin::test::ExitedWith;
using kestrin::test::kPatience;
using kestrin::test::kPatienceMs;

// argv[0] is looked up in PATH when it has no slash.
inline ChildProcess StartProgram(std::vector<std::string> argv) {
  return ChildProcess::Start(std::move(argv), {.errors = kestrin::test::Stream::kCaptured});
}

// Whether the tool is there to be run: it answers --version (the answer is not kept).
inline bool ToolRuns(const std::string& tool) {
  using kestrin::test::Stream;
  return ChildProcess::Start({tool, "--version"},
                             {.output = Stream::kDiscarded, .errors = Stream::kDiscarded})
             .Wait() == 0;
}

// How far the graph of `later` has scrolled since `earlier` (both the main window's content): the
// k for which the strip is the same and every graph column still on screen moved left by k (at
// least `overlap` of them compared), or nullopt when no k explains what `later` shows, as when
// part of it was never repainted.
inline std::optional<int> ScrolledBy(const std::vector<uint32>& earlier,
                                     const std::vector<uint32>& later, int overlap = 100) {
  using namespace main_window;
  if (earlier.size() != later.size() ||
      earlier.size() != static_cast<size_t>(kContentWidth * kHeight)) {
    return std::nullopt;
  }
  const auto at = [](const std::vector<uint32>& p, int x, int y) {
    return p[y * kContentWidth + x];
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kStripWidth; ++x) {
      if (at(earlier, x, y) != at(later, x, y)) return std::nullopt;
    }
  }
  for (int k = 0; k <= kGraphWidth - overlap; ++k) {
    bool matches = true;
    for (int x = kGraphLeft; matches && x + k < kContentWidth; ++x) {
      for (int y = 0; matches && y < kHeight; ++y)
        matches = at(later, x, y) == at(earlier, x + k, y);
    }
    if (matches) return k;
  }
  return std::nullopt;
}

}  // namespace reliability
