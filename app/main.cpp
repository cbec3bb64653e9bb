#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/CommandLine.h"
#include "app/FailureText.h"
#include "app/KestrinApplication.h"
#include "app/MainWindow.h"
#include "platform/Window.h"
#include "view/KestrinView.h"

int main(int argc, char** argv) {
  if (const std::optional<int> status = HandleCommandLine(argc, argv, stdout, stderr)) {
    return *status;
  }
  try {
    KestrinApplication application;
    auto graph = std::make_unique<KestrinView>();
    KestrinView& shown = *graph;
    BWindow* window = BuildMainWindow(std::move(graph));
    application.SetSettingsTarget(shown);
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
