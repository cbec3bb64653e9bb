#include "platform/Screen.h"

#include "platform/Application.h"
#include "platform/Window.h"
#include "platform/private/DisplayBackend.h"
#include "platform/private/WindowThread.h"

int32 BScreen::Scale() const { return be_app != nullptr ? be_app->Display().Scale() : 1; }

BRect BScreen::Frame() const {
  if (window_ == nullptr) return BRect();
  const BRect screen = window_->internals_->State().ScreenFrame();
  return screen.IsValid() ? screen : window_->Frame();
}
