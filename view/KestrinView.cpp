#include "view/KestrinView.h"

#include "core/KestrinMemoryUsage.h"
#include "core/ShadeSample.h"
#include "platform/Screen.h"
#include "platform/Window.h"

static_assert(KestrinView::kRows == kShadeColumnRows, "one shaded sample fills the graph's height");
static_assert(BScreen::kMaxScale <= kMaxShadeScale, "a sample can be shaded at every scale");

namespace {

constexpr int32 kLastColumn = KestrinView::kColumns - 1;
constexpr int32 kLastRow = KestrinView::kRows - 1;

// Holds nothing and asks the system afresh on every call, so every memory graph can read it.
constinit KestrinMemoryUsage machineMemory;

}  // namespace

KestrinView::KestrinView() : KestrinView(machineMemory, kName) {}

KestrinView::KestrinView(KestrinValue& value, const char* name)
    : BView(BRect(0, 0, 0, 0), name, B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED), value_(value) {
  ResizeTo(kLastColumn, kLastRow);
  for (int slot = 0; slot < 4; ++slot) colors_[slot] = KestrinColor(kDefaultColors[slot]);
  lastHeight_ = 0.0f;
  writeColumn_ = 0;
  // A new bitmap is black: until the ring has gone round once, the unwritten columns show that.
  history_ = std::make_unique<BBitmap>(BRect(0, 0, kLastColumn, kLastRow), B_RGB32, false, false,
                                       BScreen().Scale());
  // Draw() covers every pixel of the view from the ring, so erasing first would only flicker.
  SetViewColor(B_TRANSPARENT_32_BIT);
}

KestrinView::~KestrinView() = default;

void KestrinView::AttachedToWindow() { Window()->SetPulseRate(kPulseRate); }

void KestrinView::WatchTotal(int64 labelledTotal, TotalChanged onChange) {
  labelledTotal_ = labelledTotal;
  totalChanged_ = std::move(onChange);
}

void KestrinView::Pulse() {
  const KestrinSample sample = value_.Sample();
  if (totalChanged_ && sample.total != labelledTotal_) {
    labelledTotal_ = sample.total;
    totalChanged_(sample.total);
  }
  const float height = static_cast<float>(sample.share * kRows);
  auto* bits = static_cast<uint32*>(history_->Bits());
  const int32 scale = history_->Scale();
  ShadeSample(lastHeight_, height, colors_, bits + writeColumn_ * scale,
              history_->BytesPerRow() / 4, scale, shadeCache_);
  lastHeight_ = height;
  writeColumn_ += 1;
  if (writeColumn_ == kColumns) writeColumn_ = 0;
  // The source reaches one column past the view, so the kit invalidates the right-most column
  // and Draw() paints the new sample there.
  CopyBits(BRect(1, 0, kColumns, kLastRow), BRect(0, 0, kLastColumn, kLastRow));
}

void KestrinView::Draw(BRect /*update*/) {
  const auto c = static_cast<float>(writeColumn_);
  // Oldest part of the ring at the left, the newer part after it, so the newest column (c - 1)
  // lands at the right edge. With c == 0 the second pair of rectangles is empty.
  DrawBitmap(history_.get(), BRect(c, 0, kLastColumn, kLastRow),
             BRect(0, 0, kLastColumn - c, kLastRow));
  DrawBitmap(history_.get(), BRect(0, 0, c - 1, kLastRow),
             BRect(kColumns - c, 0, kLastColumn, kLastRow));
}

void KestrinView::MessageReceived(BMessage* message) {
  // Unsigned, so every code below 'col1' wraps round to a large number and is not a colour.
  const uint32 slot = message->what - kBackgroundTopColorMessage;
  if (slot > 3) {
    BView::MessageReceived(message);
    return;
  }
  const int32 controlValue = message->FindInt32(kColorValueField, 0);
  colors_[slot] = KestrinColor(static_cast<long>(controlValue));
}
