#pragma once

// SIGINT, SIGTERM and SIGHUP (the terminal closed) as a readable descriptor, so the
// application's own loop can quit the way closing the window does; SIGPIPE ignored, so that a
// peer that went away (a starter, the X server) is an EPIPE and not the end of the program.
//
// Whatever state the program is in when the first of them comes (still starting up, its X
// server stopped, a window thread stuck in a call to it), it ends within kGraceSeconds: if the
// orderly quit has not finished by then, an alarm ends the process at once with status 0 and the
// single-instance endpoint removed (BApplication::EndAtOnce). A second signal does that at once.
//
// Make one before the application object, so that a signal during start-up is not lost. The
// handlers stay installed after the destructor, and its descriptor open: a signal that comes
// while the program is already ending then ends it with 0 rather than with a status of its own.
// (So the descriptor is a plain number here, not a UniqueFd.)
class QuitSignals {
 public:
  static constexpr unsigned kGraceSeconds = 2;

  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // -1 when the descriptor could not be made; the signals then end the program by the alarm.
  int Descriptor() const { return fd_; }
  // Takes the pending signals off the descriptor; true when at least one was there.
  bool Consume() const;

 private:
  int fd_ = -1;
};
