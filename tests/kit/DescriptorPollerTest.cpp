// The one sleep of a loop: what its before-sleep hooks make of it.

#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include "platform/posix/UniqueFd.h"
#include "platform/private/DescriptorPoller.h"

namespace kestrin {
namespace {

// A hook that finds input already taken off its descriptor (a display library's own queue)
// keeps the loop from sleeping: the poll would not see that input, and a window that does not
// pulse would leave it unread until something else came. The loop's next cycle reads it, so
// this turn calls no handler either. A descriptor that is ready shows which way it went: polled,
// its handler would run at once.
TEST(DescriptorPoller, AHookWithInputWaitingSkipsTheSleepAndItsHandlers) {
  for (const bool inputWaiting : {false, true}) {
    SCOPED_TRACE(inputWaiting ? "input waiting" : "nothing waiting");
    const UniqueFd ready(eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK));
    ASSERT_TRUE(ready);
    DescriptorPoller poller;
    int handled = 0;
    poller.Watch(ready.Get(), POLLIN, [&](short) { ++handled; });
    poller.AddHook([&](DescriptorPoller::Sleep& sleep) {
      if (inputWaiting) sleep.Skip();
    });
    poller.RunOnce();
    EXPECT_EQ(handled, inputWaiting ? 0 : 1);
  }
}

}  // namespace
}  // namespace kestrin
