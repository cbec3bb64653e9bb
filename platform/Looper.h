#pragma once
// BLooper: a message queue that one thread drains. Any thread may post; the looper's thread
// takes the whole queue at once under a short lock and dispatches it with the lock released, so
// a handler that posts (even to its own looper) never blocks the poster or itself.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Handler.h"
#include "platform/Message.h"
#include "platform/posix/UniqueFd.h"

inline constexpr bigtime_t B_INFINITE_TIMEOUT = std::numeric_limits<bigtime_t>::max();

namespace kestrin {

// The wake descriptor of a loop (an eventfd): readable while something was posted that the loop
// has not yet taken. Without a descriptor to be had, the constructor throws std::system_error.
class WakeDescriptor {
 public:
  WakeDescriptor();

  int Descriptor() const { return fd_.Get(); }
  void Wake() const;
  void Clear() const;

 private:
  UniqueFd fd_;
};

// A recursive lock that knows its owner, so IsLocked() can answer for the calling thread.
class OwnedLock {
 public:
  void Lock();
  void Unlock();
  bool IsLockedByCaller() const;

 private:
  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int32 depth_ = 0;
};

// The side of a looper that its loop sees: whatever runs the loop (a window's thread, the
// application's own) sleeps on the wake descriptor and dispatches the queue through it.
class LoopControl {
 public:
  // Readable while something was posted that the loop has not yet taken.
  virtual int WakeFd() const = 0;
  // Called before the queue is taken, so that a post after that wakes the loop again.
  virtual void ClearWake() = 0;
  virtual void Wake() = 0;
  virtual void SetLoopThread(std::thread::id thread) = 0;
  // Takes the whole queue and dispatches it, on the loop thread. Returns how many messages ran.
  virtual int32 DispatchQueued() = 0;
  virtual bool HasQueued() const = 0;
  // After this the looper refuses new messages; what is queued is dropped (its senders told).
  virtual void CloseQueue() = 0;

 protected:
  ~LoopControl() = default;
};

}  // namespace kestrin

class BLooper : public BHandler, private kestrin::LoopControl {
 public:
  explicit BLooper(const char* name = nullptr);
  ~BLooper() override;

  // Queue a message for target (nullptr: the looper itself). From any thread, never blocks on
  // the looper's work. B_OK, or B_ERROR once the looper no longer takes messages.
  status_t PostMessage(uint32 what, BHandler* target = nullptr);
  status_t PostMessage(const BMessage& message, BHandler* target = nullptr);

  // Posts and waits for the reply (or until timeout microseconds have passed: B_TIMED_OUT).
  // B_OK when a reply arrived in *reply, B_MESSAGE_NOT_UNDERSTOOD when the handler did not
  // know the message, B_ERROR when it was dropped unanswered or when called on the looper's own
  // thread (that would wait for itself).
  status_t SendMessage(const BMessage& message, BMessage* reply, BHandler* target = nullptr,
                       bigtime_t timeout = B_INFINITE_TIMEOUT);

  // Hands one message to its handler. B_QUIT_REQUESTED for the looper itself asks
  // QuitRequested() and, when it agrees, Quit()s.
  virtual void DispatchMessage(BMessage* message, BHandler* target);

  // Asked before quitting on B_QUIT_REQUESTED; the default agrees.
  virtual bool QuitRequested();
  // Ends the looper's loop. Subclasses say what else it means for them.
  virtual void Quit();

  // The looper's lock: its thread holds it while it dispatches and draws; another thread that
  // touches the looper's objects takes it first. Recursive.
  bool Lock();
  void Unlock();
  bool IsLocked() const;

  // Whether the calling thread is the one that runs this looper's loop.
  bool IsLoopThread() const;

 protected:
  // For the loops of subclasses, and whatever they hand it to.
  kestrin::LoopControl& Loop() { return *this; }
  const kestrin::LoopControl& Loop() const { return *this; }

 private:
  int WakeFd() const final { return wake_.Descriptor(); }
  void ClearWake() final { wake_.Clear(); }
  void Wake() final { wake_.Wake(); }
  void SetLoopThread(std::thread::id thread) final;
  int32 DispatchQueued() final;
  bool HasQueued() const final;
  void CloseQueue() final;

  struct Envelope {
    BMessage message;
    BHandler* target;
  };

  mutable std::mutex queueMutex_;
  std::vector<Envelope> queue_;
  std::vector<Envelope> dispatching_;
  bool queueClosed_ = false;
  kestrin::WakeDescriptor wake_;
  mutable kestrin::OwnedLock lock_;
  std::atomic<std::thread::id> loopThread_{};
};

namespace kestrin {

// Holds a looper's lock for a scope.
class ScopedLock {
 public:
  explicit ScopedLock(BLooper& looper) : looper_(looper) { looper_.Lock(); }
  ~ScopedLock() { looper_.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  BLooper& looper_;
};

}  // namespace kestrin
