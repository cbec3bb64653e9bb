#include "app/KestrinApplication.h"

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
  if (settings_ != nullptr) {
    settings_->Activate();
    return;
  }
  KestrinView* graph = FindGraphView();
  if (graph == nullptr) return;
  // The pickers bind to the graph view's window as they are made, so this comes only after
  // start-up has put the graph view in the main window.
  settings_ = new KestrinSettingsWindow(graph);
  settings_->Show();
}

const char* KestrinApplication::WithoutRelaunches() const {
  return "the colour settings cannot be opened by running kestrin again";
}

KestrinView* KestrinApplication::FindGraphView() const {
  for (int32 index = 0; BWindow* window = WindowAt(index); ++index) {
    if (!window->Lock()) continue;
    auto* graph = dynamic_cast<KestrinView*>(window->FindView(KestrinView::kName));
    window->Unlock();
    if (graph != nullptr) return graph;
  }
  return nullptr;
}
