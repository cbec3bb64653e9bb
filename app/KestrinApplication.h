#pragma once

#include "app/QuitSignals.h"
#include "platform/Application.h"

class KestrinSettingsWindow;
class KestrinView;

inline constexpr const char* kKestrinSignature = "application/x.vnd.quonfel.kestrin";

// The application object. Its one addition to BApplication: starting the program again while
// it runs opens the colour settings window (or brings it to the front when it is already open).
// SIGINT, SIGTERM and SIGHUP quit it as closing the main window does.
//
// QuitSignals comes first among the bases so the signals are caught before BApplication
// starts anything (connecting to a display that may not answer).
class KestrinApplication : private QuitSignals, public BApplication {
 public:
  KestrinApplication();
  ~KestrinApplication() override;

  void MessageReceived(BMessage* message) override;

 protected:
  const char* WithoutRelaunches() const override;
  // Only while there is no settings window: one put away is shown again, which takes nothing.
  bool RelaunchMakesAWindow() const override;

 private:
  void OpenSettings();
  KestrinSettingsWindow* FindSettingsWindow() const;
  KestrinView* SettingsTarget() const;
};
