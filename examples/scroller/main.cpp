// A window with one view that pulses ten times a second and scrolls: every pulse moves what is
// on screen one pixel to the left and draws one new column of a slow wave at the right edge.
// Closing the window ends the program.

#include <cmath>

#include "platform/Application.h"
#include "platform/View.h"
#include "platform/Window.h"

namespace {

constexpr float kWidth = 400;
constexpr float kHeight = 100;

class WaveView : public BView {
 public:
  WaveView()
      : BView(BRect(0, 0, kWidth - 1, kHeight - 1), "wave", B_FOLLOW_NONE,
              B_WILL_DRAW | B_PULSE_NEEDED) {
    SetViewColor(B_TRANSPARENT_32_BIT);  // Draw paints every pixel itself
  }

  void AttachedToWindow() override { Window()->SetPulseRate(100000); }

  void Pulse() override {
    ++newest_;
    CopyBits(Bounds().OffsetByCopy(1, 0), Bounds());  // uncovers the right-most column
  }

  void Draw(BRect update) override {
    for (int x = int(update.left); x <= int(update.right); ++x) DrawColumn(x, update);
  }

 private:
  // Column x of the view shows sample newest_ - (width - 1 - x).
  void DrawColumn(int x, BRect update) {
    const int sample = newest_ - (int(kWidth) - 1 - x);
    const float level = kHeight / 2 - (kHeight / 2 - 8) * std::sin(float(sample) * 0.05f);
    SetHighColor(250, 246, 230);
    FillRect(BRect(float(x), update.top, float(x), level - 1));
    SetHighColor(40, 110, 170);
    FillRect(BRect(float(x), level, float(x), update.bottom));
  }

  int newest_ = 0;
};

}  // namespace

int main() {
  BApplication app("application/x-vnd.kestrin-scroller");
  auto* window = new BWindow(BRect(100, 100, 100 + kWidth - 1, 100 + kHeight - 1), "Scroller",
                             B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                             B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_QUIT_ON_WINDOW_CLOSE);
  window->AddChild(new WaveView);
  window->Show();
  app.Run();
  return 0;
}
