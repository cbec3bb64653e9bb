#pragma once

#include <functional>
#include <memory>

#include "core/KestrinColor.h"
#include "core/KestrinValue.h"
#include "core/ShadeCache.h"
#include "platform/AppDefs.h"
#include "platform/Bitmap.h"
#include "platform/InterfaceDefs.h"
#include "platform/View.h"

// Colour messages: each carries the new colour as a control value (0xRRGGBB00) in "be:value"
// and replaces one of the graph's four colours from the next sample on.
inline constexpr uint32 kBackgroundTopColorMessage = FourCharCode("col1");
inline constexpr uint32 kBackgroundBottomColorMessage = FourCharCode("col2");
inline constexpr uint32 kGraphTopColorMessage = FourCharCode("col3");
inline constexpr uint32 kGraphBottomColorMessage = FourCharCode("col4");
inline constexpr const char* kColorValueField = kControlValueField;

// A scrolling graph of a sampled value, 600 x 128 pixels: one column per pulse, newest at the
// right edge; the program's is the memory graph. The history lives in a bitmap used as a ring of
// columns, so a sample costs the shading of one column and a copy of what is already on screen.
// The bitmap has the screen's resolution: on a screen of scale S each sample is S device columns
// of 128 S rows, shaded at that size.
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

  void MessageReceived(BMessage* message) override;
  void AttachedToWindow() override;
  void Draw(BRect update) override;
  void Pulse() override;

 private:
  KestrinValue& value_;
  std::unique_ptr<BBitmap> history_;
  int32 writeColumn_;       // where the next sample goes; also the oldest column on screen
  float lastHeight_;        // the previous sample, in pixels from the bottom
  KestrinColor colors_[4];  // background top, background bottom, graph top, graph bottom
  ShadeCache shadeCache_;   // this graph's rows for its colours, whatever other graphs shade
  int64 labelledTotal_ = 0;
  TotalChanged totalChanged_;
};
