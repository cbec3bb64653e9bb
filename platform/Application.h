#pragma once
// BApplication: the program's own looper, run on the thread that calls Run(). It owns every
// window: quitting the application ends each window's thread, joins it and deletes the window,
// all before Run() returns (unless a window's thread does not end in time, see
// kWindowEndPatienceMs).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Looper.h"

class BWindow;

namespace kestrin {
class DisplayBackend;
}  // namespace kestrin

class BApplication : public BLooper {
 public:
  // Connects to a display: the backend KESTRIN_BACKEND names, else a Wayland compositor where
  // one is in sight and then the X server of $DISPLAY (platform/private/DisplayChoice.h), unless
  // the headless display was selected first. Without a display, or when the process runs out of
  // descriptors, threads or memory, throws an exception whose message says which.
  explicit BApplication(const char* signature);
  ~BApplication() override;

  // Runs the application's loop on the calling thread until the application quits.
  virtual void Run();
  // From any thread: ends the loop. Run() then ends and joins every window before it returns.
  void Quit() override;

  // Called once on the application's thread when Run() starts, before any message.
  virtual void ReadyToRun();
  // Application messages arrive here, B_SILENT_RELAUNCH among them.
  void MessageReceived(BMessage* message) override;
  // B_QUIT_REQUESTED to the application asks this; the default agrees.
  bool QuitRequested() override;

  const char* Signature() const { return signature_.c_str(); }
  int32 CountWindows() const;
  BWindow* WindowAt(int32 index) const;

  // Internal hook for kit components (the single-instance endpoint, signal descriptors): while
  // the application runs, onReadable is called on the application's thread whenever fd is
  // readable or hung up. The descriptor stays the caller's. Watching an fd again replaces its
  // callback. Callable from any thread, before or during Run().
  using DescriptorCallback = std::function<void()>;
  void WatchDescriptor(int fd, DescriptorCallback onReadable);
  void UnwatchDescriptor(int fd);

  // The display the application's windows are on; the kit's own.
  kestrin::DisplayBackend& Display() const;

  // The last way out, for a quit that could not finish in time and for a display that went away
  // under the program (every backend ends through it, with status 1): removes the
  // single-instance endpoint and ends the process with `status` at once, running no destructor.
  // Async-signal-safe.
  [[noreturn]] static void EndAtOnce(int status);

  // How long quitting waits for a window's thread to end. One still inside a call that does not
  // return (its display stopped) is abandoned: it and its window are left as they are, and the
  // process ends around them.
  static constexpr int kWindowEndPatienceMs = 1000;

 protected:
  // What the user cannot do while this instance runs without single-instance behaviour, as the
  // end of the one line that says so ("the settings cannot be opened by running it again");
  // nullptr says nothing more. Asked when Run() starts, the subclass complete by then.
  virtual const char* WithoutRelaunches() const;

  // Whether serving a relaunch makes a window (rather than showing one that exists): only then
  // must the descriptors a window takes be left, or the relaunch is refused. Asked on this
  // application's thread, as each relaunch arrives.
  virtual bool RelaunchMakesAWindow() const;

 private:
  struct Impl;
  void ReapEndedWindows();
  void EndAllWindows();
  void JoinSingleInstance(const std::string& activationToken);
  void ServeRelaunches();
  void HandOver();
  void StepAside();
  void TellWhyWithoutSingleInstance();

  std::string signature_;
  std::unique_ptr<Impl> impl_;
};

// The application object, from its construction to its destruction; nullptr otherwise.
extern BApplication* be_app;
