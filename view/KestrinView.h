#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/KestrinColor.h"
#include "core/KestrinValue.h"
#include "core/ShadeCache.h"
#include "platform/AppDefs.h"
#include "platform/Bitmap.h"
#include "platform/InterfaceDefs.h"
#include "platform/View.h"
#include "view/KestrinReadout.h"

// Colour messages: each carries the new colour as a control value (0xRRGGBB00) in "be:value"
// and replaces one of the graph's four colours from the next sample on.
inline constexpr uint32 kBackgroundTopColorMessage = FourCharCode("col1");
inline constexpr uint32 kBackgroundBottomColorMessage = FourCharCode("col2");
inline constexpr uint32 kGraphTopColorMessage = FourCharCode("col3");
inline constexpr uint32 kGraphBottomColorMessage = FourCharCode("col4");
inline constexpr const char* kColorValueField = kControlValueField;

// A scrolling graph of a sampled value, 600 x 128 pixels: one column per pulse, newest at the
// right edge; the program's is the memory graph. Its pixels are held once, in the window's
// backing store: a sample shades one column there and moves the rest with a copy of what is
// already on screen. For the rest the view keeps, for each column, what its pixels follow from
// (the reading, the height its line starts from and the colours in force when it was taken), so
// whenever part of the graph must be drawn again (the first draw, the ground under a readout
// that moved or went) it shades those columns again, one at a time into a one-column scratch,
// to the same words: shading is deterministic. The scratch has the screen's resolution: on a
// screen of scale S each sample is S device columns of 128 S rows, shaded at that size. Columns
// never sampled are black.
//
// While the pointer is over the graph, a readout beside it tells the reading the column under
// it was shaded from, as the view kept it, so the readout never reads the system itself. It is
// drawn over the history on screen only, and it follows the graph as it scrolls under a still
// pointer. The ground it covers is never shaded for drawing; its light or dark choice shades the
// rows it looks at, once for each column while the box keeps its rows.
class KestrinView : public BView {
 public:
  static constexpr int32 kColumns = 600;
  static constexpr int32 kRows = 128;
  static constexpr bigtime_t kPulseRate = 100000;  // one sample every 0.1 s
  static constexpr const char* kName = "Kestrin View";
  // The colours every start begins with, by slot: background top, background bottom, graph
  // top, graph bottom.
  static constexpr rgb_color kDefaultColors[4] = {
      {255, 255, 255, 255}, {255, 203, 0, 255}, {51, 102, 153, 255}, {0, 0, 0, 255}};

  // The memory graph, named kName: the share of physical memory in use.
  KestrinView();
  // A graph of `value`, named `name`. The view reads the value on every pulse and never deletes
  // it: the value must outlive the view.
  KestrinView(KestrinValue& value, const char* name);
  ~KestrinView() override;
  KestrinView(const KestrinView&) = delete;
  KestrinView& operator=(const KestrinView&) = delete;

  // Whoever shows the total the graph is a share of (the label strip) hears of it changing:
  // onChange is called with the new total, on the window's thread from Pulse, whenever a sample
  // reads a total other than the last one passed on, starting from labelledTotal. It comes from
  // the sample's own reading (KestrinValue::Sample), never from a read of its own.
  using TotalChanged = std::function<void(int64 total)>;
  void WatchTotal(int64 labelledTotal, TotalChanged onChange);

  // The readout's text for one reading, written into `out` (`size` bytes, terminated). ageInPulses
  // is 0 for the newest sample. Without one the readout gives the share and the age.
  using DescribeReading =
      std::function<void(const KestrinSample& reading, int32 ageInPulses, char* out, size_t size)>;
  void SetReadoutText(DescribeReading describe);

  // Every sample is numbered, from 0 at the first one on. Whoever keeps more of each moment than
  // the reading (who used the memory) hears of every sample as it is taken, on the window's
  // thread from Pulse, with its number; it must not block.
  using SampleTaken = std::function<void(int64 sampleNumber, const KestrinSample& reading)>;
  void WatchSamples(SampleTaken onSample);
  // The readout's second line for the sample of that number, written into `out` (`size` bytes,
  // terminated); an empty text leaves the readout one line. Without one it is one line.
  using DescribeMoment = std::function<void(int64 sampleNumber, char* out, size_t size)>;
  void SetReadoutDetail(DescribeMoment describe);

  // The pointer is at `where` (view coordinates): the readout shows the reading of the column
  // there, or of the newest column when `where` lies left of the graph (over the label strip).
  // The view's own pointer events come here; so may a neighbour's.
  void PointAt(BPoint where);
  // The pointer left: the readout goes.
  void PointAway();
  // A view of the window left of the graph (the label strip) that the readout may lie over
  // when the graph's own part on screen has no room for it. The neighbour is invalidated
  // wherever the box comes or goes over it, and draws that part itself, over its children
  // (B_DRAW_ON_CHILDREN), from Readout(), whose box is in the graph's coordinates. It must
  // live as long as the graph: a view of the same window.
  void LetReadoutOver(BView* neighbour) { readoutNeighbour_ = neighbour; }
  const KestrinReadout& Readout() const { return readout_; }

  // The four colours as chosen (display values), by slot. SetColors replaces them from the next
  // sample on, as colour messages do, and is not a change to keep.
  using Colors = std::array<rgb_color, 4>;
  Colors CurrentColors() const { return chosen_; }
  void SetColors(const Colors& colors);
  // Whoever keeps the colours between runs hears of changes: keep is called from Pulse with the
  // colours of the moment once colour messages changed them, at most once every
  // kPulsesPerKeep pulses however fast a picker is dragged, and from KeepPendingColors.
  static constexpr int32 kPulsesPerKeep = 10;  // once a second
  using KeepColors = std::function<void(const Colors& colors)>;
  void WatchColors(KeepColors keep);
  // Hands on a change not kept yet at once (the program is about to end).
  void KeepPendingColors();

  // A press of a mouse button in the graph: where (view coordinates) and the buttons held.
  using Pressed = std::function<void(BPoint where, uint32 buttons)>;
  void WatchPresses(Pressed onPress);

  void MessageReceived(BMessage* message) override;
  void AttachedToWindow() override;
  void Draw(BRect update) override;
  void Pulse() override;
  void MouseDown(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;

 private:
  // What one column's pixels follow from.
  struct Column {
    KestrinSample reading;
    float fromHeight;  // where its line starts (the sample before), pixels from the bottom
    float toHeight;    // where it ends: this sample
    KestrinColor colors[4];
    int64 sampleNumber;
  };

  // Lays the readout out anew for the pointer and the columns as they are now, and has what it
  // showed before (`stale`, view coordinates, when valid) and what it shows now drawn again.
  void UpdateReadout(BRect stale);
  // Where the readout may lie now: the graph, the neighbour's reach and the part on screen.
  KestrinReadout::Room ReadoutRoom() const;
  // Has the area (view coordinates) drawn again: the graph's part, and the neighbour's.
  void InvalidateReadoutArea(BRect area);
  void InvalidateBeside(BRect area);
  // Whether the history under `area` is light on the whole.
  bool IsLightUnder(BRect area);
  // What the rows IsLightUnder looks at add up to in screen column x (0 for one never sampled).
  int32 GroundLuma(int32 x);
  void DrawReadout();
  // The column shown at x (0 to kLastColumn), or nullptr where nothing was sampled yet.
  const Column* ColumnAt(int32 x) const;
  // Rows top to bottom (inclusive) of screen column x, leaving out what the readout covers.
  void DrawColumnAroundReadout(int32 x, int32 top, int32 bottom);
  void DrawColumn(int32 x, int32 top, int32 bottom);
  // Shades rows top to bottom (inclusive) of `column` into the scratch, at their own rows.
  void ShadeIntoScratch(const Column& column, int32 top, int32 bottom);

  KestrinValue& value_;
  std::unique_ptr<BBitmap> scratch_;  // one column, at the screen's scale
  // A ring: the column at screen x is columns_[(writeColumn_ + x) % kColumns].
  std::array<Column, kColumns> columns_{};
  int32 writeColumn_;       // where the next sample goes; also the oldest column on screen
  int32 samplesTaken_ = 0;  // how many columns hold one (up to all)
  float lastHeight_;        // the previous sample, in pixels from the bottom
  KestrinColor colors_[4];  // background top, background bottom, graph top, graph bottom
  ShadeCache shadeCache_;   // this graph's rows for its colours, whatever other graphs shade
  // GroundLuma by ring column, for the rows groundTop_ to groundBottom_: kept while the readout
  // keeps its rows, so a pulse under a still pointer shades only the columns new under it.
  static constexpr int32 kUnknownLuma = -1;
  std::array<int32, kColumns> groundLuma_{};
  int32 groundTop_ = -1;
  int32 groundBottom_ = -1;
  int64 labelledTotal_ = 0;
  TotalChanged totalChanged_;
  bool pointerIn_ = false;
  BPoint pointer_;
  KestrinReadout readout_;
  BView* readoutNeighbour_ = nullptr;
  DescribeReading describe_;
  std::array<char, 96> readoutText_{};
  SampleTaken sampleTaken_;
  DescribeMoment describeMoment_;
  int64 samplesEver_ = 0;
  std::array<char, 512> readoutDetail_{};
  Pressed pressed_;
  Colors chosen_{};
  KeepColors keepColors_;
  bool colorsUnkept_ = false;
  int32 pulsesSinceKept_ = kPulsesPerKeep;
};
