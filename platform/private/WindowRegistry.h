#pragma once
// The application's windows, from the construction of each until it is deleted, and those whose
// threads have ended and wait for the application to delete them. There is one application at a
// time, so there is one registry for the process.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/SupportDefs.h"

class BWindow;

namespace kestrin {

class WindowThread;

class WindowRegistry {
 public:
  static WindowRegistry& Get();

  void Add(WindowThread& window);
  // The window is being deleted.
  void Remove(WindowThread& window);
  // From the window's thread, once it has nothing left to do: the application is told (woken)
  // so that it joins the thread and deletes the window.
  void Ended(WindowThread& window);
  void SetEndedListener(std::function<void()> listener);

  std::vector<WindowThread*> All() const;
  std::vector<WindowThread*> TakeEnded();
  // The registry forgets every window (they are the application's now, to delete or abandon).
  void Clear();

  int32 Count() const;
  BWindow* WindowAt(int32 index) const;
  // The kit's side of a window; nullptr for a window not (or no longer) registered.
  WindowThread* Find(const BWindow* window) const;

 private:
  mutable std::mutex mutex_;
  std::vector<WindowThread*> windows_;
  std::vector<WindowThread*> ended_;
  std::function<void()> endedListener_;
};

}  // namespace kestrin
