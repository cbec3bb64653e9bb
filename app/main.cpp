#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/ColorsFile.h"
#include "app/CommandLine.h"
#include "app/FailureText.h"
#include "app/KestrinApplication.h"
#include "app/KestrinMainWindow.h"
#include "platform/Window.h"

int main(int argc, char** argv) {
  if (const std::optional<int> status = HandleCommandLine(argc, argv, stdout, stderr)) {
    return *status;
  }
  try {
    // Made first, so that it outlives the windows, which keep the colours in it to the end.
    ColorsFile colors(ColorsFile::DefaultPath());
    KestrinApplication application;
    KestrinMainWindow* window = BuildMainWindow();
    window->KeepColorsIn(colors);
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
