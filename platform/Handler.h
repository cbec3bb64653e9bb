#pragma once
// BHandler: something that receives messages, on the thread of the looper it belongs to.

#include <atomic>
#include <string>

#include "platform/Message.h"

class BLooper;

class BHandler {
 public:
  explicit BHandler(const char* name = nullptr);
  virtual ~BHandler();
  BHandler(const BHandler&) = delete;
  BHandler& operator=(const BHandler&) = delete;

  // The base drops the message; when its sender waits for an answer it is told
  // B_MESSAGE_NOT_UNDERSTOOD_REPLY.
  virtual void MessageReceived(BMessage* message);

  // The looper whose thread delivers this handler's messages: for a view, its window once the
  // view is in one. Safe to ask from any thread.
  BLooper* Looper() const { return looper_.load(std::memory_order_acquire); }

  const char* Name() const { return name_.c_str(); }
  void SetName(const char* name);

 protected:
  // Set by the looper that takes the handler in (a window for its views).
  void SetLooper(BLooper* looper) { looper_.store(looper, std::memory_order_release); }

 private:
  std::string name_;
  std::atomic<BLooper*> looper_{nullptr};
};
