#include "platform/Application.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/Window.h"
#include "platform/private/AbandonedWindows.h"
#include "platform/private/DescriptorPoller.h"
#include "platform/private/DisplayChoice.h"
#include "platform/private/LauncherToken.h"
#include "platform/private/LostDisplay.h"
#include "platform/private/StartBudget.h"
#include "platform/private/WindowRegistry.h"
#include "platform/private/WindowThread.h"
#include "platform/text/DefaultFont.h"

#include "platform/instance/SingleInstance.h"

BApplication* be_app = nullptr;

namespace {

// The endpoint's socket, where EndAtOnce (in a signal handler, or on a thread whose display went
// away) can read it without a lock.
char gEndpointPath[4096];
std::atomic<bool> gEndpointPathKept{false};
void KeepEndpointPath(const std::string& path) {
  if (path.size() >= sizeof gEndpointPath) return;
  std::memcpy(gEndpointPath, path.c_str(), path.size() + 1);
  gEndpointPathKept.store(true);
}

}  // namespace


void BApplication::EndAtOnce(int status) {
  // The application's thread may be binding the socket again right now (it saw it go): what is
  // removed here must stay removed.
  kestrin::instance::StopRebinding();
  if (gEndpointPathKept.load()) unlink(gEndpointPath);
  _exit(status);
}

struct BApplication::Impl {
  std::unique_ptr<kestrin::DisplayBackend> ownDisplay;
  kestrin::DisplayBackend* display = nullptr;

  kestrin::DescriptorPoller poller;

  std::atomic<bool> quitting{false};
  std::unique_ptr<kestrin::instance::Endpoint> endpoint;
  std::string withoutSingleInstance;  // why, told once Run() starts
};

BApplication::BApplication(const char* signature)
    : BLooper("application"),
      signature_(signature != nullptr ? signature : ""),
      impl_(std::make_unique<Impl>()) {
  be_app = this;
  kestrin::SetLastResortExit(&BApplication::EndAtOnce);
  // Taken first, while this is the only thread that could read the environment.
  kestrin::LauncherTokens launcherTokens = kestrin::TakeLauncherTokens();
  kestrin::EnsureThreadStacks();
  kestrin::ShareOneHeapUnderAddressSpaceLimit();
  kestrin::CheckDescriptorsLeft();
  // The font is looked for while the display is checked and the instance claimed (a display
  // given by the host is there already: nothing to wait for meanwhile).
  if (!kestrin::UsingGivenDisplay()) kestrin::StartDefaultFontSearch();
  impl_->display = &kestrin::ChooseDisplay(impl_->ownDisplay);
  std::string activationToken = impl_->display->LauncherTokenOf(std::move(launcherTokens));
  kestrin::CheckAddressSpaceLeft(kestrin::AddressSpaceToStart(impl_->display->Scale()));
  kestrin::WindowRegistry::Get().SetEndedListener([this] { Loop().Wake(); });
  if (!kestrin::UsingGivenDisplay()) JoinSingleInstance(activationToken);
  // This start runs on: the token brings its own first window to the front.
  if (!activationToken.empty()) impl_->display->OfferActivationToken(std::move(activationToken));
}

BApplication::~BApplication() {
  EndAllWindows();
  // Forgotten first: once the endpoint gave up its claim the name may be another instance's.
  gEndpointPathKept.store(false);
  impl_->endpoint.reset();
  kestrin::WindowRegistry::Get().SetEndedListener(nullptr);
  be_app = nullptr;
  // Threads still running may use what the program's static objects hold (the font among
  // them): the process ends here, before their destructors could run.
  if (kestrin::AnyWindowAbandoned()) kestrin::EndAroundAbandonedWindows();
}

kestrin::DisplayBackend& BApplication::Display() const { return *impl_->display; }

void BApplication::JoinSingleInstance(const std::string& activationToken) {
  kestrin::instance::ClaimResult claim = kestrin::instance::Claim(
      signature_, {.session = impl_->display->SessionName(), .activationToken = activationToken});
  switch (claim.outcome) {
    case kestrin::instance::Outcome::Primary:
      impl_->endpoint = std::move(claim.endpoint);
      KeepEndpointPath(impl_->endpoint->SocketPath());
      WatchDescriptor(impl_->endpoint->Descriptor(), [this] { ServeRelaunches(); });
      // A relaunch opens a window: one that could not be made is refused, so that its starter
      // says why instead of ending content while nothing opens.
      impl_->endpoint->SetRelaunchCheck([this] {
        return !RelaunchMakesAWindow() ||
               kestrin::DescriptorsLeft(impl_->display->DescriptorsPerWindow());
      });
      break;
    case kestrin::instance::Outcome::Secondary:
      // The running instance took over; this start opens nothing.
      std::exit(0);
    case kestrin::instance::Outcome::Refused:
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, claim.note.c_str());
      std::exit(1);
    case kestrin::instance::Outcome::Unavailable:
      impl_->withoutSingleInstance = std::move(claim.note);
      break;
  }
}

// The token is with the display before the message is posted, so that the window the relaunch
// shows or raises finds it.
void BApplication::ServeRelaunches() {
  int relaunches = impl_->endpoint->HandleReadable();
  if (impl_->endpoint->GaveTheRendezvousBack()) {
    StepAside();
    return;
  }
  if (impl_->endpoint->Superseded()) {
    HandOver();
    return;
  }
  if (relaunches == 0) return;
  if (std::string token = impl_->endpoint->TakeActivationToken(); !token.empty()) {
    impl_->display->OfferActivationToken(std::move(token));
  }
  for (; relaunches > 0; --relaunches) PostMessage(B_SILENT_RELAUNCH);
}

// A start that came while the rendezvous was gone runs as the instance of this session now:
// this one ends, so that a single instance is left and every later start reaches it.
void BApplication::HandOver() {
  // The socket's name is the other instance's now: never removed on the way out.
  gEndpointPathKept.store(false);
  UnwatchDescriptor(impl_->endpoint->Descriptor());
  std::fprintf(stderr, "%s: another instance took over %s; this one ends\n",
               program_invocation_short_name, impl_->endpoint->SocketPath().c_str());
  PostMessage(B_QUIT_REQUESTED);
}

// The instance that ran before this start lost its rendezvous to it in a race, and has it back
// with this start's request: this one ends as a start that reached it would have, with status 0
// and nothing to say. Whatever it opened meanwhile goes with it.
void BApplication::StepAside() {
  // The socket's name is the older instance's again: never removed on the way out.
  gEndpointPathKept.store(false);
  UnwatchDescriptor(impl_->endpoint->Descriptor());
  PostMessage(B_QUIT_REQUESTED);
}

void BApplication::TellWhyWithoutSingleInstance() {
  if (impl_->withoutSingleInstance.empty()) return;
  const char* consequence = WithoutRelaunches();
  std::fprintf(stderr, "%s: %s%s%s\n", program_invocation_short_name,
               impl_->withoutSingleInstance.c_str(), consequence != nullptr ? "; " : "",
               consequence != nullptr ? consequence : "");
  impl_->withoutSingleInstance.clear();
}

const char* BApplication::WithoutRelaunches() const { return nullptr; }

bool BApplication::RelaunchMakesAWindow() const { return true; }

// --- windows ---------------------------------------------------------------------------------

void BApplication::ReapEndedWindows() {
  for (kestrin::WindowThread* window : kestrin::WindowRegistry::Get().TakeEnded()) {
    window->Join();
    delete &window->Window();
  }
}

void BApplication::EndAllWindows() {
  // Senders waiting on the application are let go first, so no window thread stays blocked
  // on an answer while it is joined.
  Loop().CloseQueue();
  kestrin::WindowRegistry& registry = kestrin::WindowRegistry::Get();
  const std::vector<kestrin::WindowThread*> windows = registry.All();
  for (kestrin::WindowThread* window : windows) window->RequestEnd();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kWindowEndPatienceMs);
  std::vector<BWindow*> stillRunning;
  for (kestrin::WindowThread* window : windows) {
    if (!window->JoinUntil(deadline)) stillRunning.push_back(&window->Window());
  }
  if (stillRunning.empty()) {
    // Views of one window may point at views of another: none is deleted before all have
    // ended.
    for (kestrin::WindowThread* window : windows) delete &window->Window();
    return;
  }
  // A thread still running may reach any window through its views' targets: none is deleted.
  std::vector<BWindow*> all;
  for (kestrin::WindowThread* window : windows) all.push_back(&window->Window());
  kestrin::AbandonWindows(all, stillRunning);
  registry.Clear();
}

int32 BApplication::CountWindows() const { return kestrin::WindowRegistry::Get().Count(); }

BWindow* BApplication::WindowAt(int32 index) const {
  return kestrin::WindowRegistry::Get().WindowAt(index);
}

// --- the loop --------------------------------------------------------------------------------

void BApplication::WatchDescriptor(int fd, DescriptorCallback onReadable) {
  impl_->poller.Watch(fd, POLLIN, [onReadable = std::move(onReadable)](short) { onReadable(); });
  Loop().Wake();
}

void BApplication::UnwatchDescriptor(int fd) {
  impl_->poller.Unwatch(fd);
  Loop().Wake();
}

void BApplication::Run() {
  Loop().SetLoopThread(std::this_thread::get_id());
  // The windows made before the loop have their fonts by now.
  kestrin::FinishDefaultFontSearch();
  TellWhyWithoutSingleInstance();
  ReadyToRun();
  // The wake descriptor only ends the sleep; the queue is taken after every sleep.
  impl_->poller.Watch(Loop().WakeFd(), POLLIN, [](short) {});
  while (!impl_->quitting.load(std::memory_order_acquire)) {
    ReapEndedWindows();
    impl_->poller.RunOnce();
    Loop().ClearWake();
    Loop().DispatchQueued();
  }
  EndAllWindows();
  Loop().SetLoopThread(std::thread::id());
}

void BApplication::Quit() {
  impl_->quitting.store(true, std::memory_order_release);
  Loop().Wake();
}

void BApplication::ReadyToRun() {}

void BApplication::MessageReceived(BMessage* message) { BLooper::MessageReceived(message); }

bool BApplication::QuitRequested() { return true; }
