#include "platform/Application.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/Window.h"
#include "platform/private/AbandonedWindows.h"
#include "platform/private/DisplayChoice.h"
#include "platform/private/LauncherToken.h"
#include "platform/private/StartBudget.h"
#include "platform/private/WindowThread.h"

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

// Windows whose threads did not end in time: never deleted, since those threads may still
// use them. The list itself is never freed either, so they stay reachable to the very end.
std::vector<BWindow*>& AbandonedWindows() {
  static std::vector<BWindow*>& abandoned = *new std::vector<BWindow*>;
  return abandoned;
}

std::atomic<kestrin::AbandonedWindowsHandler> gAbandonedWindowsHandler{nullptr};

// The titles of the windows whose threads were still running, for the handler's line.
std::vector<std::string>& StillRunningTitles() {
  static std::vector<std::string>& titles = *new std::vector<std::string>;
  return titles;
}

// "the thread of window "Main" (and of 2 more) did not end within 1000 ms"
std::string WhyAbandoned(const std::vector<std::string>& titles) {
  std::string why = "the thread of window \"" + titles.front() + "\"";
  if (titles.size() > 1) why += " (and of " + std::to_string(titles.size() - 1) + " more)";
  return why + " did not end within " + std::to_string(BApplication::kWindowEndPatienceMs) + " ms";
}

}  // namespace

namespace kestrin {

void SetAbandonedWindowsHandler(AbandonedWindowsHandler handler) {
  gAbandonedWindowsHandler.store(handler);
}

AbandonedWindowsHandler CurrentAbandonedWindowsHandler() { return gAbandonedWindowsHandler.load(); }

}  // namespace kestrin

void BApplication::EndAtOnce(int status) {
  if (gEndpointPathKept.load()) unlink(gEndpointPath);
  _exit(status);
}

struct BApplication::Impl {
  std::unique_ptr<kestrin::DisplayBackend> ownDisplay;
  kestrin::DisplayBackend* display = nullptr;

  std::mutex mutex;  // guards everything below
  std::vector<BWindow*> windows;
  std::vector<BWindow*> ended;
  std::map<int, DescriptorCallback> watched;

  std::atomic<bool> quitting{false};
  std::unique_ptr<kestrin::instance::Endpoint> endpoint;
  std::string withoutSingleInstance;  // why, told once Run() starts
};

BApplication::BApplication(const char* signature)
    : BLooper("application"),
      signature_(signature != nullptr ? signature : ""),
      impl_(std::make_unique<Impl>()) {
  be_app = this;
  // Taken first, while this is the only thread that could read the environment.
  std::string activationToken = kestrin::TakeLauncherActivationToken();
  kestrin::EnsureThreadStacks();
  kestrin::CheckDescriptorsLeft();
  impl_->display = &kestrin::ChooseDisplay(impl_->ownDisplay);
  kestrin::CheckAddressSpaceLeft(kestrin::AddressSpaceToStart(impl_->display->Scale()));
  if (impl_->display->JoinsSingleInstance()) JoinSingleInstance(activationToken);
  // This start runs on: the token brings its own first window to the front.
  if (!activationToken.empty()) impl_->display->OfferActivationToken(std::move(activationToken));
}

BApplication::~BApplication() {
  EndAllWindows();
  // Forgotten first: once the endpoint gave up its claim the name may be another instance's.
  gEndpointPathKept.store(false);
  impl_->endpoint.reset();
  be_app = nullptr;
  if (!AbandonedWindows().empty()) {
    // Threads still running may use what the program's static objects hold (the font among
    // them): the process ends here, before their destructors could run.
    std::fflush(nullptr);
    if (kestrin::AbandonedWindowsHandler handler = kestrin::CurrentAbandonedWindowsHandler()) {
      handler(WhyAbandoned(StillRunningTitles()));
    }
    _exit(0);
  }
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
      break;
    case kestrin::instance::Outcome::Secondary:
      // The running instance took over; this start opens nothing.
      std::exit(0);
    case kestrin::instance::Outcome::Unavailable:
      impl_->withoutSingleInstance = std::move(claim.note);
      break;
  }
}

// The token is with the display before the message is posted, so that the window the relaunch
// shows or raises finds it.
void BApplication::ServeRelaunches() {
  int relaunches = impl_->endpoint->HandleReadable();
  if (relaunches == 0) return;
  if (std::string token = impl_->endpoint->TakeActivationToken(); !token.empty()) {
    impl_->display->OfferActivationToken(std::move(token));
  }
  for (; relaunches > 0; --relaunches) PostMessage(B_SILENT_RELAUNCH);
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

// --- windows ---------------------------------------------------------------------------------

void BApplication::RegisterWindow(BWindow* window) {
  std::lock_guard lock(impl_->mutex);
  impl_->windows.push_back(window);
}

void BApplication::UnregisterWindow(BWindow* window) {
  std::lock_guard lock(impl_->mutex);
  std::erase(impl_->windows, window);
  std::erase(impl_->ended, window);
}

void BApplication::WindowEnded(BWindow* window) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->ended.push_back(window);
  }
  Wake();
}

void BApplication::ReapEndedWindows() {
  std::vector<BWindow*> ended;
  {
    std::lock_guard lock(impl_->mutex);
    ended.swap(impl_->ended);
  }
  for (BWindow* window : ended) {
    window->Internals().Join();
    delete window;
  }
}

void BApplication::EndAllWindows() {
  // Senders waiting on the application are let go first, so no window thread stays blocked
  // on an answer while it is joined.
  CloseQueue();
  std::vector<BWindow*> windows;
  {
    std::lock_guard lock(impl_->mutex);
    windows = impl_->windows;
  }
  for (BWindow* window : windows) window->Internals().RequestEnd();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kWindowEndPatienceMs);
  bool allEnded = true;
  for (BWindow* window : windows) {
    if (window->Internals().JoinUntil(deadline)) continue;
    allEnded = false;
    StillRunningTitles().push_back(window->Title());
  }
  if (allEnded) {
    // Views of one window may point at views of another: none is deleted before all have
    // ended.
    for (BWindow* window : windows) delete window;
  } else {
    // A thread still running may reach any window through its views' targets.
    AbandonedWindows().insert(AbandonedWindows().end(), windows.begin(), windows.end());
  }
  std::lock_guard lock(impl_->mutex);
  impl_->ended.clear();
  if (!allEnded) impl_->windows.clear();
}

int32 BApplication::CountWindows() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int32>(impl_->windows.size());
}

BWindow* BApplication::WindowAt(int32 index) const {
  std::lock_guard lock(impl_->mutex);
  if (index < 0 || static_cast<size_t>(index) >= impl_->windows.size()) return nullptr;
  return impl_->windows[static_cast<size_t>(index)];
}

// --- the loop --------------------------------------------------------------------------------

void BApplication::WatchDescriptor(int fd, DescriptorCallback onReadable) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->watched[fd] = std::move(onReadable);
  }
  Wake();
}

void BApplication::UnwatchDescriptor(int fd) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->watched.erase(fd);
  }
  Wake();
}

void BApplication::Run() {
  SetLoopThread(std::this_thread::get_id());
  TellWhyWithoutSingleInstance();
  ReadyToRun();
  std::vector<pollfd> polled;
  while (!impl_->quitting.load(std::memory_order_acquire)) {
    ReapEndedWindows();
    polled.assign(1, pollfd{WakeFd(), POLLIN, 0});
    {
      std::lock_guard lock(impl_->mutex);
      for (const auto& [fd, callback] : impl_->watched) polled.push_back(pollfd{fd, POLLIN, 0});
    }
    if (ppoll(polled.data(), polled.size(), nullptr, nullptr) < 0) continue;  // EINTR
    ClearWake();
    DispatchQueued();
    CallReadyDescriptors(polled);
  }
  EndAllWindows();
  SetLoopThread(std::thread::id());
}

void BApplication::CallReadyDescriptors(const std::vector<pollfd>& polled) {
  for (size_t i = 1; i < polled.size(); ++i) {
    if (polled[i].revents == 0) continue;
    DescriptorCallback callback;
    {
      std::lock_guard lock(impl_->mutex);
      auto found = impl_->watched.find(polled[i].fd);
      if (found == impl_->watched.end()) continue;  // unwatched meanwhile
      callback = found->second;
    }
    callback();
  }
}

void BApplication::Quit() {
  impl_->quitting.store(true, std::memory_order_release);
  Wake();
}

void BApplication::ReadyToRun() {}

void BApplication::MessageReceived(BMessage* message) { BLooper::MessageReceived(message); }

bool BApplication::QuitRequested() { return true; }
