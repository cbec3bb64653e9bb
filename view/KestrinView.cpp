#include "view/KestrinView.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "core/KestrinMemoryUsage.h"
#include "core/ShadeSample.h"
#include "platform/RoundHalfAway.h"
#include "platform/Screen.h"
#include "platform/Window.h"

static_assert(KestrinView::kRows == kShadeColumnRows, "one shaded sample fills the graph's height");
static_assert(BScreen::kMaxScale <= kMaxShadeScale, "a sample can be shaded at every scale");

namespace {

constexpr int32 kLastColumn = KestrinView::kColumns - 1;
constexpr int32 kLastRow = KestrinView::kRows - 1;
// What a column shows until it is first sampled.
constexpr rgb_color kNeverSampled{0, 0, 0, 255};

// Holds nothing and asks the system afresh on every call, so every memory graph can read it.
constinit KestrinMemoryUsage machineMemory;

// "40%, now" or "40%, 12.3 s ago": what a graph of any value can say of a reading.
void DescribeShare(const KestrinSample& reading, int32 ageInPulses, char* out, size_t size) {
  const auto percent = static_cast<long long>(RoundHalfAway(reading.share * 100.0));
  const int64 tenths = int64(ageInPulses) * KestrinView::kPulseRate / 100000;
  if (tenths == 0) {
    std::snprintf(out, size, "%lld%%, now", percent);
  } else {
    std::snprintf(out, size, "%lld%%, %" PRId64 ".%" PRId64 " s ago", percent, tenths / 10,
                  tenths % 10);
  }
}

}  // namespace

KestrinView::KestrinView() : KestrinView(machineMemory, kName) {}

KestrinView::KestrinView(KestrinValue& value, const char* name)
    : BView(BRect(0, 0, 0, 0), name, B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED),
      value_(value),
      readout_(BScreen().Scale()),
      describe_(DescribeShare) {
  ResizeTo(kLastColumn, kLastRow);
  for (int slot = 0; slot < 4; ++slot) {
    colors_[slot] = KestrinColor(kDefaultColors[slot]);
    chosen_[size_t(slot)] = kDefaultColors[slot];
  }
  lastHeight_ = 0.0f;
  writeColumn_ = 0;
  scratch_ =
      std::make_unique<BBitmap>(BRect(0, 0, 0, kLastRow), B_RGB32, false, false, BScreen().Scale());
  // Draw() covers every pixel of the view, so erasing first would only flicker.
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
  Column& column = columns_[size_t(writeColumn_)];
  column.reading = sample;
  column.fromHeight = lastHeight_;
  column.toHeight = height;
  std::copy(colors_, colors_ + 4, column.colors);
  column.sampleNumber = samplesEver_;
  if (sampleTaken_) sampleTaken_(samplesEver_, sample);
  ++samplesEver_;
  groundLuma_[size_t(writeColumn_)] = kUnknownLuma;
  lastHeight_ = height;
  if (samplesTaken_ < kColumns) ++samplesTaken_;
  writeColumn_ += 1;
  if (writeColumn_ == kColumns) writeColumn_ = 0;
  // The source reaches one column past the view, so the kit invalidates the right-most column
  // and Draw() shades the new sample there.
  CopyBits(BRect(1, 0, kColumns, kLastRow), BRect(0, 0, kLastColumn, kLastRow));
  if (pulsesSinceKept_ < kPulsesPerKeep) ++pulsesSinceKept_;
  if (colorsUnkept_ && pulsesSinceKept_ == kPulsesPerKeep) KeepPendingColors();
  // The copy took the readout along one column to the left (what lay beside the graph stayed);
  // under a still pointer it now tells of a newer sample.
  if (pointerIn_) {
    if (readout_.IsShown()) InvalidateBeside(readout_.Box());
    UpdateReadout(readout_.IsShown() ? readout_.Box().OffsetByCopy(-1, 0) : BRect());
  }
}

void KestrinView::Draw(BRect update) {
  const int32 left = std::max(static_cast<int32>(update.left), 0);
  const int32 right = std::min(static_cast<int32>(update.right), kLastColumn);
  const int32 top = std::max(static_cast<int32>(update.top), 0);
  const int32 bottom = std::min(static_cast<int32>(update.bottom), kLastRow);
  const int32 firstSampled = kColumns - samplesTaken_;
  if (left < firstSampled) {
    const int32 lastBlack = std::min(right, firstSampled - 1);
    FillRect(BRect(float(left), float(top), float(lastBlack), float(bottom)), kNeverSampled);
  }
  for (int32 x = std::max(left, firstSampled); x <= right; ++x) {
    DrawColumnAroundReadout(x, top, bottom);
  }
  if (readout_.IsShown()) DrawReadout();
}

const KestrinView::Column* KestrinView::ColumnAt(int32 x) const {
  // Screen column x shows the sample taken kLastColumn - x pulses ago.
  if (x < 0 || x > kLastColumn || kLastColumn - x >= samplesTaken_) return nullptr;
  return &columns_[size_t((writeColumn_ + x) % kColumns)];
}

void KestrinView::DrawColumnAroundReadout(int32 x, int32 top, int32 bottom) {
  const BRect box = readout_.Box();
  if (!readout_.IsShown() || x < int32(box.left) || x > int32(box.right)) {
    DrawColumn(x, top, bottom);
    return;
  }
  // The readout paints the whole of its box over the history, so only above and below it does
  // the history show.
  DrawColumn(x, top, std::min(bottom, int32(box.top) - 1));
  DrawColumn(x, std::max(top, int32(box.bottom) + 1), bottom);
}

void KestrinView::DrawColumn(int32 x, int32 top, int32 bottom) {
  const Column* column = ColumnAt(x);
  if (column == nullptr || top > bottom) return;
  ShadeIntoScratch(*column, top, bottom);
  DrawBitmap(scratch_.get(), BRect(0, float(top), 0, float(bottom)),
             BRect(float(x), float(top), float(x), float(bottom)));
}

void KestrinView::ShadeIntoScratch(const Column& column, int32 top, int32 bottom) {
  const int32 scale = scratch_->Scale();
  ShadeSampleBand(column.fromHeight, column.toHeight, column.colors,
                  static_cast<uint32*>(scratch_->Bits()), scratch_->BytesPerRow() / 4, scale,
                  shadeCache_, top * scale, (bottom + 1) * scale);
}

void KestrinView::SetReadoutText(DescribeReading describe) {
  describe_ = describe ? std::move(describe) : DescribeReading(DescribeShare);
  if (readout_.IsShown()) UpdateReadout(readout_.Box());
}

void KestrinView::WatchSamples(SampleTaken onSample) { sampleTaken_ = std::move(onSample); }

void KestrinView::SetReadoutDetail(DescribeMoment describe) {
  describeMoment_ = std::move(describe);
  if (readout_.IsShown()) UpdateReadout(readout_.Box());
}

void KestrinView::WatchPresses(Pressed onPress) { pressed_ = std::move(onPress); }

void KestrinView::MouseDown(BPoint where) {
  if (!pressed_) return;
  uint32 buttons = 0;
  GetMouse(nullptr, &buttons);
  pressed_(where, buttons);
}

void KestrinView::MouseMoved(BPoint where, uint32 transit, const BMessage*) {
  if (transit == B_EXITED_VIEW || transit == B_OUTSIDE_VIEW) {
    PointAway();
  } else {
    PointAt(where);
  }
}

void KestrinView::PointAt(BPoint where) {
  pointerIn_ = true;
  pointer_ = where;
  UpdateReadout(readout_.IsShown() ? readout_.Box() : BRect());
}

void KestrinView::PointAway() {
  if (!pointerIn_) return;
  pointerIn_ = false;
  UpdateReadout(readout_.IsShown() ? readout_.Box() : BRect());
}

void KestrinView::UpdateReadout(BRect stale) {
  if (stale.IsValid()) InvalidateReadoutArea(stale);
  readout_.Hide();
  if (!pointerIn_) return;
  // Left of the graph (the label strip) the newest sample is told; screen column x shows the
  // sample taken kLastColumn - x pulses ago.
  const int32 x = pointer_.x < 0 ? kLastColumn : static_cast<int32>(std::floor(pointer_.x));
  if (x > kLastColumn || pointer_.y < 0 || pointer_.y >= kRows) return;
  const Column* column = ColumnAt(x);
  if (column == nullptr) return;  // nothing sampled there yet
  describe_(column->reading, kLastColumn - x, readoutText_.data(), readoutText_.size());
  readoutDetail_[0] = '\0';
  if (describeMoment_)
    describeMoment_(column->sampleNumber, readoutDetail_.data(), readoutDetail_.size());
  readout_.Show(readoutText_.data(), readoutDetail_.data(), x, pointer_, ReadoutRoom());
  readout_.SetDarkBox(IsLightUnder(readout_.Box()));
  InvalidateReadoutArea(readout_.Box());
}

KestrinReadout::Room KestrinView::ReadoutRoom() const {
  KestrinReadout::Room room{Bounds()};
  if (readoutNeighbour_ != nullptr) {
    const float reach =
        ConvertToWindow(BPoint(0, 0)).x - readoutNeighbour_->ConvertToWindow(BPoint(0, 0)).x;
    room.leftOfGraph = std::max(static_cast<int32>(reach), 0);
  }
  const BWindow* window = Window();
  if (window == nullptr) return room;
  const BRect frame = window->Frame();
  const BRect onScreen = BScreen(window).Frame() & frame;
  if (onScreen.IsValid())
    room.onScreen = ConvertFromWindow(onScreen.OffsetByCopy(-frame.left, -frame.top));
  return room;
}

void KestrinView::InvalidateReadoutArea(BRect area) {
  Invalidate(area);
  InvalidateBeside(area);
}

void KestrinView::InvalidateBeside(BRect area) {
  if (readoutNeighbour_ == nullptr || area.left >= 0) return;
  readoutNeighbour_->Invalidate(readoutNeighbour_->ConvertFromWindow(ConvertToWindow(area)));
}

// Mean luma of the history under `area` (every other pixel each way is plenty), as 0..255.
bool KestrinView::IsLightUnder(BRect area) {
  const int32 top = std::max(int32(area.top), 0);
  const int32 bottom = std::min(int32(area.bottom), kLastRow);
  if (top != groundTop_ || bottom != groundBottom_) {
    groundLuma_.fill(kUnknownLuma);
    groundTop_ = top;
    groundBottom_ = bottom;
  }
  const int32 rowsLookedAt = top <= bottom ? (bottom - top) / 2 + 1 : 0;
  int64 sum = 0;
  int64 count = 0;
  for (auto x = std::max(int32(area.left), 0); x <= std::min(int32(area.right), kLastColumn);
       x += 2) {
    sum += GroundLuma(x);
    count += rowsLookedAt;
  }
  return count > 0 && sum / (8 * count) >= 128;
}

int32 KestrinView::GroundLuma(int32 x) {
  const Column* column = ColumnAt(x);
  if (column == nullptr) return 0;  // black
  int32& known = groundLuma_[size_t(column - columns_.data())];
  if (known != kUnknownLuma) return known;
  ShadeIntoScratch(*column, groundTop_, groundBottom_);
  const auto* bits = static_cast<const uint32*>(scratch_->Bits());
  const int32 stride = scratch_->BytesPerRow() / 4;
  const int32 scale = scratch_->Scale();
  known = 0;
  for (int32 y = groundTop_; y <= groundBottom_; y += 2) {
    const uint32 word = bits[ptrdiff_t(y * scale) * stride];
    known += 2 * int32((word >> 16) & 0xFF) + 5 * int32((word >> 8) & 0xFF) + int32(word & 0xFF);
  }
  return known;
}

void KestrinView::DrawReadout() {
  const BRect box = readout_.Box();
  FillRect(box, readout_.Fill());
  SetHighColor(readout_.Ink());
  StrokeRect(box);
  const kestrin::CoverageMask& text = readout_.Text();
  FillDeviceCoverage(readout_.TextLeft(), readout_.TextTop(), text.coverage.data(), text.Width(),
                     text.Height(), text.Width(), readout_.Ink());
  if (!readout_.HasDetail()) return;
  const kestrin::CoverageMask& detail = readout_.Detail();
  FillDeviceCoverage(readout_.TextLeft(), readout_.DetailTop(), detail.coverage.data(),
                     detail.Width(), detail.Height(), detail.Width(), readout_.Ink());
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
  const auto value = static_cast<uint32>(controlValue);
  chosen_[slot] = rgb_color{uint8(value >> 24), uint8(value >> 16), uint8(value >> 8), 255};
  colorsUnkept_ = true;
}

void KestrinView::SetColors(const Colors& colors) {
  chosen_ = colors;
  for (size_t slot = 0; slot < colors.size(); ++slot) colors_[slot] = KestrinColor(colors[slot]);
}

void KestrinView::WatchColors(KeepColors keep) { keepColors_ = std::move(keep); }

void KestrinView::KeepPendingColors() {
  if (!colorsUnkept_) return;
  colorsUnkept_ = false;
  pulsesSinceKept_ = 0;
  if (keepColors_) keepColors_(chosen_);
}
