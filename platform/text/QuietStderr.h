#pragma once
// fontconfig says on stderr what it could not do: "No writable cache directories" above all, for
// a user without a writable home or cache (a service, a package build's tests). None of it is
// this program's to say, nor anything its user could act on: the font is found all the same, only
// not kept in a cache for the next start. So stderr goes to /dev/null while fontconfig is asked.
//
// stderr is the whole process's: it is quieted only where no other thread can write to it
// meanwhile (the search's own process; the start while it has one thread, or while that thread
// waits for the one it made to search), never under running windows, whose lines would be lost.

#include "platform/posix/UniqueFd.h"

namespace kestrin {

class QuietStderr {
 public:
  // Where /dev/null cannot be opened, or no descriptor is left to keep stderr by, it stays as it
  // is: a line too many rather than no font.
  QuietStderr();
  // stderr back as it was.
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  UniqueFd kept_;  // the real stderr, while it is quieted
};

}  // namespace kestrin
