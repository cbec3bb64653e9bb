#include "platform/private/AbandonedWindows.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/Application.h"
#include "platform/Window.h"

namespace kestrin {

namespace {

// Never freed either, so the windows stay reachable to the very end.
std::vector<BWindow*>& Abandoned() {
  static std::vector<BWindow*>& abandoned = *new std::vector<BWindow*>;
  return abandoned;
}

std::atomic<AbandonedWindowsHandler> gHandler{nullptr};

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

void SetAbandonedWindowsHandler(AbandonedWindowsHandler handler) { gHandler.store(handler); }

AbandonedWindowsHandler CurrentAbandonedWindowsHandler() { return gHandler.load(); }

void AbandonWindows(const std::vector<BWindow*>& windows,
                    const std::vector<BWindow*>& stillRunning) {
  Abandoned().insert(Abandoned().end(), windows.begin(), windows.end());
  for (const BWindow* window : stillRunning) StillRunningTitles().push_back(window->Title());
}

bool AnyWindowAbandoned() { return !Abandoned().empty(); }

void EndAroundAbandonedWindows() {
  std::fflush(nullptr);
  if (AbandonedWindowsHandler handler = gHandler.load())
    handler(WhyAbandoned(StillRunningTitles()));
  _exit(0);
}

}  // namespace kestrin
