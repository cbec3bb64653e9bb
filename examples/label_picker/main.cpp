// A label and a colour picker in one window: the picker sends its colour to a preview view,
// which paints itself in it, and a strip like the graph's shows right-aligned memory labels.

#include "platform/Application.h"
#include "platform/ColorControl.h"
#include "platform/StringView.h"
#include "platform/View.h"
#include "platform/Window.h"

namespace {

constexpr uint32 kPreviewColour = FourCharCode("col3");

// Takes the picker's colour messages and shows the colour.
class Preview : public BView {
 public:
  explicit Preview(BRect frame) : BView(frame, "preview", B_FOLLOW_NONE, 0) {}

  void MessageReceived(BMessage* message) override {
    if (message->what != kPreviewColour) {
      BView::MessageReceived(message);
      return;
    }
    const uint32 value = static_cast<uint32>(message->FindInt32(kControlValueField));
    SetViewColor(static_cast<uint8>(value >> 24), static_cast<uint8>(value >> 16),
                 static_cast<uint8>(value >> 8));
    Invalidate();
  }
};

BView* MakeMemoryStrip(BRect frame) {
  auto* strip = new BView(frame, "", B_FOLLOW_NONE, 0);
  strip->SetViewColor(255, 203, 0);
  const char* texts[] = {"8192MB", "12GB"};
  for (int i = 0; i < 2; ++i) {
    const float top = 4 + 18 * static_cast<float>(i);
    auto* label = new BStringView(BRect(0, top, frame.Width(), top + 10), "", texts[i],
                                  B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    label->SetAlignment(B_ALIGN_RIGHT);
    strip->AddChild(label);
  }
  return strip;
}

}  // namespace

int main() {
  BApplication app("application/x-vnd.kestrin-label-picker");
  auto* window = new BWindow(
      BRect(100, 100, 399, 219), "Label and picker", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
      B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS | B_QUIT_ON_WINDOW_CLOSE);
  // The kit paints only views, so one white view lies under all the others.
  auto* root = new BView(window->Bounds(), "", B_FOLLOW_NONE, 0);
  root->AddChild(new BStringView(BRect(0, 0, 299, 19), "", "Graph Top Color",
                                 B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW));
  auto* preview = new Preview(BRect(44, 80, 299, 119));
  preview->SetViewColor(51, 102, 153);
  root->AddChild(preview);
  root->AddChild(MakeMemoryStrip(BRect(0, 80, 37, 119)));
  auto* picker =
      new BColorControl(BPoint(0, 20), B_CELLS_32x8, 4.0f, "c3", new BMessage(kPreviewColour));
  picker->SetTarget(preview, nullptr);
  picker->SetValue(rgb_color{51, 102, 153, 255});
  root->AddChild(picker);
  window->AddChild(root);
  window->Show();
  app.Run();
  return 0;
}
