#include "app/KestrinApplication.h"
#include "app/KestrinMainWindow.h"
#include "platform/Window.h"

int main() {
  KestrinApplication application;
  BWindow* window = BuildMainWindow();
  window->Show();
  be_app->Run();
  return 0;
}
