// The slot of the token for the next window to come to the front: a token promised by one window
// thread is waited for by another, briefly, and never for ever.

#include "platform/private/PendingActivation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestrin {
namespace {

using std::chrono::milliseconds;

TEST(PendingActivationTest, APromisedTokenIsWaitedForAndTakenOnce) {
  PendingActivation slot;
  slot.Promise();
  std::thread compositorAnswers([&] {
    std::this_thread::sleep_for(milliseconds(20));
    slot.Offer("click-token");
  });
  EXPECT_EQ(slot.Take(milliseconds(60000)), "click-token");
  compositorAnswers.join();
  EXPECT_EQ(slot.Take(), "");
}

TEST(PendingActivationTest, AWithdrawnOrUnansweredPromiseEndsTheWaitEmpty) {
  PendingActivation slot;
  slot.Offer("launcher-token");
  slot.Promise();
  slot.Withdraw();  // the request was dropped: the launcher's token still waits
  EXPECT_EQ(slot.Take(milliseconds(60000)), "launcher-token");

  slot.Promise();  // never answered: the wait ends at the patience, and the promise with it
  EXPECT_EQ(slot.Take(milliseconds(1)), "");
  slot.Offer("");
  EXPECT_EQ(slot.Take(milliseconds(60000)), "");
}

}  // namespace
}  // namespace kestrin
