#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>

#include "app/ColorsFile.h"
#include "app/CommandLine.h"
#include "app/FailureText.h"
#include "app/KestrinApplication.h"
#include "app/KestrinMainWindow.h"
#include "platform/MemoryUsersHistory.h"
#include "platform/Window.h"

int main(int argc, char** argv) {
  if (const std::optional<int> status = HandleCommandLine(argc, argv, stdout, stderr)) {
    return *status;
  }
  try {
    // Made first, so that it outlives the windows, which keep the colours in it to the end.
    ColorsFile colors(ColorsFile::DefaultPath());
    // Before the application too, so that its scans end only after the windows are gone.
    std::optional<MemoryUsersHistory> memoryUsers;
    KestrinApplication application;
    KestrinMainWindow* window = BuildMainWindow();
    window->KeepColorsIn(colors);
    // Who used the memory is for the readout only: it starts its thread of scans once the
    // window has its own, and without one the graph goes on.
    memoryUsers.emplace();
    window->TellMemoryUsersOf(*memoryUsers);
    window->Show();
    be_app->Run();
  } catch (const std::exception& failure) {
    // Whatever ran out at start-up (descriptors, threads, memory) or the display that was not
    // there: one line, and status 1.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                 DescribeFailure(failure).c_str());
    return 1;
  }
  return 0;
}
