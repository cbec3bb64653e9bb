#pragma once
// Looking for the kit's font while the program does the rest of its start: fontconfig reads its
// whole configuration to answer, milliseconds that the first window would otherwise spend
// waiting before anything else is done.

#include <sys/types.h>

#include <optional>

#include "platform/text/FontFile.h"

namespace kestrin {

// FindFontFile(family) in a child process, which leaves the answer in memory shared with this
// one and ends. The search costs this process nothing but the wait: fontconfig is never loaded
// here, so neither its code nor the heap its configuration took stays behind, and no thread of
// ours runs it. Nor does it hold a descriptor while the rest of the start opens its own (one
// closed after them would leave a hole below them). What fontconfig says on stderr goes to
// /dev/null (see QuietStderr.h).
class DefaultFontSearch {
 public:
  // Started() is false when no memory or process could be had; nothing runs then. Made while
  // the process has one thread (the child has only the thread that forked it).
  explicit DefaultFontSearch(const char* family);
  // Waits for the child to end; ends it first if its answer was not taken.
  ~DefaultFontSearch();
  DefaultFontSearch(const DefaultFontSearch&) = delete;
  DefaultFontSearch& operator=(const DefaultFontSearch&) = delete;

  bool Started() const { return child_ > 0; }

  // What the child found, waiting for its answer (not for its end): the location, or nullopt
  // when it knows no font. Empty (the outer nullopt) when the search never started or ended
  // without an answer (killed, crashed): the caller looks for itself then. Once.
  std::optional<std::optional<FontLocation>> Take();

 private:
  struct Answer;

  [[noreturn]] static void Tell(Answer& answer, const std::optional<FontLocation>& found);
  bool WaitForAnswer();
  void Reap();

  Answer* answer_ = nullptr;  // shared with the child until taken
  pid_t child_ = -1;
  bool childEnded_ = false;
};

}  // namespace kestrin
