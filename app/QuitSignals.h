#pragma once

#include <signal.h>

#include "platform/posix/UniqueFd.h"

// SIGINT and SIGTERM as a readable descriptor (a signalfd) instead of asynchronous handlers, so
// the application's own loop can quit the way closing the window does.
//
// The signals are blocked on the constructing thread, and so on every thread started after it:
// make one before any other thread exists, or a thread that kept them unblocked would be killed
// by them instead. The destructor closes the descriptor but leaves the signals blocked: one that
// comes while the program is already ending is then lost, rather than killing it with a status
// other than 0.
class QuitSignals {
 public:
  QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // -1 when the descriptor could not be made; the signals then keep their default action.
  int Descriptor() const { return fd_.Get(); }
  // Takes the pending signals off the descriptor; true when at least one was there.
  bool Consume() const;

 private:
  kestrin::UniqueFd fd_;
};
