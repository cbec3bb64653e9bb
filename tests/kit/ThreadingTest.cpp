// Windows on threads of their own: posting from anywhere, replies, real pulses, and an
// application that leaves no thread behind when it quits.

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tests/kit/KitTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Signal.h"

namespace kestrin::test {
namespace {

int ThreadsOfThisProcess() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
  }
  return count;
}

// Waits for a condition that the window threads bring about. The limit only keeps a broken
// build from hanging; nothing is measured.
template <typename Condition>
bool Eventually(std::mutex& mutex, std::condition_variable& changed, Condition condition) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, kPatience, condition);
}

class ThreadedTest : public HeadlessTest {
 protected:
  ThreadedTest() : HeadlessTest(HeadlessDisplay::Loop::Threaded) {}
};

struct Inbox : BView {
  Inbox() : BView(BRect(0, 0, 9, 9), "inbox", B_FOLLOW_NONE, 0) {}
  void MessageReceived(BMessage* message) override {
    if (message->what != FourCharCode("seq ")) return BView::MessageReceived(message);
    std::lock_guard lock(mutex);
    received.emplace_back(message->FindInt32("sender"), message->FindInt32("n"));
    threads.insert(std::this_thread::get_id());
  }
  std::mutex mutex;
  std::vector<std::pair<int32, int32>> received;
  std::set<std::thread::id> threads;
};

TEST_F(ThreadedTest, MessagesFromManyThreadsArriveInTheOrderEachPostedThem) {
  BWindow* window = MakeWindow(BRect(0, 0, 9, 9));
  auto* inbox = new Inbox;
  window->AddChild(inbox);
  window->Show();
  constexpr int kSenders = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([window, inbox, s] {
      for (int n = 0; n < kEach; ++n) {
        BMessage message(FourCharCode("seq "));
        message.AddInt32("sender", s);
        message.AddInt32("n", n);
        ASSERT_EQ(window->PostMessage(message, inbox), B_OK);
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  display_.Drain(window);  // handled after everything posted before it

  std::lock_guard lock(inbox->mutex);
  ASSERT_EQ(inbox->received.size(), size_t(kSenders * kEach));
  std::map<int32, int32> next;
  for (const auto& [sender, n] : inbox->received) {
    ASSERT_EQ(n, next[sender]++) << "sender " << sender;
  }
  ASSERT_EQ(inbox->threads.size(), 1u);
  EXPECT_NE(*inbox->threads.begin(), std::this_thread::get_id());
}

TEST_F(ThreadedTest, SendMessageWaitsForTheAnswer) {
  struct Answering : BView {
    Answering() : BView(BRect(0, 0, 9, 9), "answering", B_FOLLOW_NONE, 0) {}
    void MessageReceived(BMessage* message) override {
      if (message->what == 1) {
        BMessage reply(2);
        reply.AddInt32("twice", message->FindInt32("n") * 2);
        message->SendReply(reply);
        return;
      }
      if (message->what == 3) return;  // dropped without a word
      BView::MessageReceived(message);
    }
  };
  BWindow* window = MakeWindow(BRect(0, 0, 9, 9));
  auto* view = new Answering;
  window->AddChild(view);
  window->Show();

  BMessage question(1);
  question.AddInt32("n", 21);
  BMessage reply;
  ASSERT_EQ(window->SendMessage(question, &reply, view), B_OK);
  EXPECT_EQ(reply.what, 2u);
  EXPECT_EQ(reply.FindInt32("twice"), 42);
  EXPECT_EQ(window->SendMessage(BMessage(9), &reply, view), B_MESSAGE_NOT_UNDERSTOOD);
  EXPECT_EQ(window->SendMessage(BMessage(3), &reply, view), B_ERROR);
}

TEST_F(ThreadedTest, PulsesRunOnTheWindowThreadAtItsRate) {
  std::mutex mutex;
  std::condition_variable changed;
  int pulses = 0;
  std::thread::id pulseThread;
  BWindow* window = MakeWindow(BRect(0, 0, 9, 9));
  auto* view = new ScriptedView(BRect(0, 0, 9, 9), B_PULSE_NEEDED);
  view->onPulse = [&](ScriptedView&) {
    std::lock_guard lock(mutex);
    ++pulses;
    pulseThread = std::this_thread::get_id();
    changed.notify_all();
  };
  window->AddChild(view);
  window->SetPulseRate(2000);
  window->Show();
  const bool pulsed = Eventually(mutex, changed, [&] { return pulses >= 5; });
  // The pulses stop before the test's locals that they use go away.
  window->Lock();
  window->SetPulseRate(0);
  window->Unlock();
  ASSERT_TRUE(pulsed);
  EXPECT_NE(pulseThread, std::this_thread::get_id());
}

TEST_F(ThreadedTest, StepsAndPixelsWorkAcrossTheThread) {
  BWindow* window = MakeWindow(BRect(0, 0, 9, 9));
  auto* view = new ScriptedView(BRect(0, 0, 9, 9), B_WILL_DRAW | B_PULSE_NEEDED);
  view->onPulse = [](ScriptedView& v) {
    v.SetHighColor(uint8(v.pulses), 0, 0);
    v.FillRect(BRect(0, 0, 0, 0));
  };
  window->AddChild(view);
  window->SetPulseRate(0);  // only the steps pulse
  window->Show();
  display_.Pulse(window, 3);
  EXPECT_EQ(view->pulses, 3);
  EXPECT_EQ(display_.Pixel(window, 0, 0), Word(3, 0, 0));
}

// Runs the application with three pulsing windows until one of them quits it.
TEST(ApplicationQuit, EndsAndJoinsEveryWindowThreadBeforeRunReturns) {
  // A thread started and joined first, so that a sanitizer's own helper thread, started with
  // the first thread of the process, is already counted.
  std::thread([] {}).join();
  const int threadsBefore = ThreadsOfThisProcess();
  std::atomic<int> viewsAlive{0};
  struct Counted : BView {
    Counted(std::atomic<int>& alive, bool quits)
        : BView(BRect(0, 0, 9, 9), "counted", B_FOLLOW_NONE, B_PULSE_NEEDED),
          alive(alive),
          quits(quits) {
      ++alive;
    }
    ~Counted() override { --alive; }
    void Pulse() override {
      if (quits && ++pulses == 20) be_app->PostMessage(B_QUIT_REQUESTED);
    }
    std::atomic<int>& alive;
    bool quits;
    int pulses = 0;
  };
  {
    HeadlessDisplay display(HeadlessDisplay::Loop::Threaded);
    BApplication app("application/x-vnd.kestrin-quit-test");
    for (int i = 0; i < 3; ++i) {
      auto* window =
          new BWindow(BRect(0, 0, 9, 9), "W", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
      window->AddChild(new Counted(viewsAlive, i == 1));
      window->SetPulseRate(1000);
      window->Show();
    }
    EXPECT_GT(ThreadsOfThisProcess(), threadsBefore);
    app.Run();
    // A joined thread leaves /proc a moment after join() returns, as the kernel reaps it.
    const auto patience = std::chrono::steady_clock::now() + kPatience;
    while (ThreadsOfThisProcess() > threadsBefore && std::chrono::steady_clock::now() < patience) {
      std::this_thread::yield();
    }
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
    EXPECT_EQ(viewsAlive.load(), 0);
    EXPECT_EQ(app.CountWindows(), 0);
  }
}

TEST(ApplicationQuit, WatchedDescriptorsCallBackOnTheApplicationThread) {
  HeadlessDisplay display;
  BApplication app("application/x-vnd.kestrin-watch-test");
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::thread::id callbackThread;
  int calls = 0;
  app.WatchDescriptor(pipeEnds[0], [&] {
    char byte;
    ASSERT_EQ(read(pipeEnds[0], &byte, 1), 1);
    callbackThread = std::this_thread::get_id();
    if (++calls == 2) be_app->Quit();
  });
  std::thread writer([&] { ASSERT_EQ(write(pipeEnds[1], "ab", 2), 2); });
  app.Run();
  writer.join();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(callbackThread, std::this_thread::get_id());
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// A window whose thread never comes back from a pulse: the application quits without it and
// ends the process at once, with status 0 for the user, and with the handler's line and status
// instead where one is set (the tests' own fails the test). In a child process, which it ends.
TEST(ApplicationQuit, AWindowThreadThatDoesNotEndIsLeftAndTheProcessEndsAtOnce) {
  for (const bool handled : {false, true}) {
    SCOPED_TRACE(handled ? "with the tests' handler" : "without a handler");
    ChildProcess child = ChildProcess::Fork(
        [handled] {
          if (!handled) kestrin::SetAbandonedWindowsHandler(nullptr);
          Signal stuck;
          struct Stuck : BView {
            explicit Stuck(Signal& stuck)
                : BView(BRect(0, 0, 9, 9), "stuck", B_FOLLOW_NONE, B_PULSE_NEEDED), stuck(stuck) {}
            void Pulse() override {
              stuck.Raise();
              std::this_thread::sleep_for(std::chrono::hours(1));
            }
            Signal& stuck;
          };
          {
            HeadlessDisplay display(HeadlessDisplay::Loop::Threaded);
            BApplication app("application/x-vnd.kestrin-stuck-test");
            auto* window = new BWindow(BRect(0, 0, 9, 9), "Stuck", B_TITLED_WINDOW_LOOK,
                                       B_NORMAL_WINDOW_FEEL, 0);
            window->AddChild(new Stuck(stuck));
            window->SetPulseRate(1000);
            window->Show();
            if (!stuck.Wait()) return 3;
          }
          return 2;  // the application's end came back: the window was waited for after all
        },
        {.errors = Stream::kCaptured});
    const std::optional<int> ended = child.WaitForExit();
    ASSERT_TRUE(ended.has_value()) << "the process did not end";
    const int status = *ended;
    const std::string said = child.Stderr();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (handled) {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_NE(
          said.find("ApplicationQuit.AWindowThreadThatDoesNotEndIsLeftAndTheProcessEndsAtOnce: "
                    "the thread of window \"Stuck\" did not end within 1000 ms"),
          std::string::npos)
          << said;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(said, "");
    }
  }
}

}  // namespace
}  // namespace kestrin::test
