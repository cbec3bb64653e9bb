#include "app/KestrinApplication.h"

#include <cstdio>
#include <exception>

#include "app/FailureText.h"
#include "app/KestrinMainWindow.h"
#include "app/KestrinSettingsWindow.h"
#include "platform/AppDefs.h"
#include "platform/Window.h"
#include "view/KestrinView.h"

KestrinApplication::KestrinApplication() : BApplication(kKestrinSignature) {
  if (Descriptor() < 0) return;
  WatchDescriptor(Descriptor(), [this] {
    if (Consume()) PostMessage(B_QUIT_REQUESTED);
  });
}

KestrinApplication::~KestrinApplication() {
  if (Descriptor() >= 0) UnwatchDescriptor(Descriptor());
}

void KestrinApplication::MessageReceived(BMessage* message) {
  if (message->what == B_SILENT_RELAUNCH) {
    OpenSettings();
    return;
  }
  BApplication::MessageReceived(message);
}

void KestrinApplication::OpenSettings() {
  KestrinView* graph = SettingsTarget();
  if (graph == nullptr) return;
  if (KestrinSettingsWindow* open = FindSettingsWindow()) {
    open->ShowAgain();
    return;
  }
  // Whatever stops the window from opening (threads, descriptors or memory ran out, the
  // display refused a connection) costs the settings only: the graph keeps running, and the
  // next start tries again.
  KestrinSettingsWindow* settings = nullptr;
  try {
    // The pickers bind to the graph view's window as they are made, so this comes only after
    // start-up has put the graph view in the main window.
    settings = new KestrinSettingsWindow(graph);
    settings->Show();
  } catch (const std::exception& failure) {
    if (settings != nullptr) settings->Quit();
    std::fprintf(stderr, "%s: cannot open the colour settings: %s\n", program_invocation_short_name,
                 DescribeFailure(failure).c_str());
  }
}

// The window lives until its thread ends (another client may close it under us); the
// application deletes it then, on this thread, so the list is current here.
KestrinSettingsWindow* KestrinApplication::FindSettingsWindow() const {
  for (int32 index = 0; BWindow* window = WindowAt(index); ++index) {
    if (auto* settings = dynamic_cast<KestrinSettingsWindow*>(window)) return settings;
  }
  return nullptr;
}

const char* KestrinApplication::WithoutRelaunches() const {
  return "the colour settings cannot be opened by running kestrin again";
}

bool KestrinApplication::RelaunchMakesAWindow() const { return FindSettingsWindow() == nullptr; }

// The graph of the main window, the window the program starts with: the one its settings are
// for. The list is current here, as for the settings window. A main window that is ending (its
// close quits the application next) takes no more messages: pickers aimed at it would change
// nothing, so there is nothing to open the settings for.
KestrinView* KestrinApplication::SettingsTarget() const {
  for (int32 index = 0; BWindow* window = WindowAt(index); ++index) {
    if (auto* main = dynamic_cast<KestrinMainWindow*>(window)) {
      return main->IsQuitting() ? nullptr : main->Graph();
    }
  }
  return nullptr;
}
