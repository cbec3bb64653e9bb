// Following lost pixels through the copies still in flight, without an X server: serials stand
// for requests, as the surface sees them when the server's events arrive.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>
#include <vector>

#include "platform/x11/CopyHistory.h"

namespace kestrin {

static void PrintTo(const IntRect& r, std::ostream* out) {
  *out << "[" << r.left << ", " << r.right << ") x [" << r.top << ", " << r.bottom << ")";
}

namespace {

// One graph pulse: everything but the first column moves one pixel to the left.
constexpr Damage::Copy kScrollLeft{{1, 0, 600, 128}, -1, 0};
constexpr IntRect kNewestColumn{599, 0, 600, 128};

std::vector<IntRect> RectsOf(const PixelRegion& region) {
  std::vector<IntRect> rects(region.begin(), region.end());
  std::sort(rects.begin(), rects.end(), [](const IntRect& a, const IntRect& b) {
    return std::tie(a.top, a.left) < std::tie(b.top, b.left);
  });
  return rects;
}

// As the surface does it: the event's serial says how far the server got, then its loss is
// followed.
bool FollowOnArrival(CopyHistory& history, unsigned long serial, PixelRegion& lost) {
  history.CaughtUp(serial);
  return history.Follow(serial, lost);
}

TEST(CopyHistory, ALossMovesWithEveryCopySentAfterItsRequestAndNoOther) {
  struct Case {
    unsigned long lostAt;
    IntRect nowAt;
  };
  // Copies go out as requests 10, 20 and 30; a loss reported for request 20 is the GraphicsExpose
  // of that copy itself, already at its destination.
  const Case cases[] = {
      {5, {596, 0, 600, 128}},  {10, {597, 0, 600, 128}}, {20, {598, 0, 600, 128}},
      {29, {598, 0, 600, 128}}, {30, {599, 0, 600, 128}}, {31, {599, 0, 600, 128}},
  };
  // Whether or not the server's catching up was noted first.
  for (const bool onArrival : {false, true}) {
    for (const Case& c : cases) {
      CopyHistory history;
      for (unsigned long serial : {10ul, 20ul, 30ul}) history.Issued(serial, kScrollLeft);
      PixelRegion lost;
      lost.Include(kNewestColumn);
      const bool known =
          onArrival ? FollowOnArrival(history, c.lostAt, lost) : history.Follow(c.lostAt, lost);
      ASSERT_TRUE(known) << c.lostAt;
      EXPECT_EQ(RectsOf(lost), std::vector<IntRect>{c.nowAt}) << c.lostAt << " " << onArrival;
    }
  }
}

TEST(CopyHistory, OnlyThePartOfALossInsideACopysSourceMoves) {
  CopyHistory history;
  history.Issued(2, {{0, 0, 100, 100}, 0, 50});
  PixelRegion lost;
  lost.Include({90, 0, 110, 10});
  ASSERT_TRUE(FollowOnArrival(history, 1, lost));
  EXPECT_EQ(RectsOf(lost), (std::vector<IntRect>{{90, 0, 110, 10}, {90, 50, 100, 60}}));
}

TEST(CopyHistory, PastItsSizeALossFromBeforeTheForgottenCopyIsUnknown) {
  CopyHistory history;
  const unsigned long issued = CopyHistory::kSize + 1;
  for (unsigned long serial = 1; serial <= issued; ++serial) history.Issued(serial, kScrollLeft);
  PixelRegion lost;
  lost.Include(kNewestColumn);
  EXPECT_FALSE(history.Follow(0, lost));
  // The forgotten copy is request 1: a loss from it on needs none but the copies kept.
  ASSERT_TRUE(history.Follow(1, lost));
  EXPECT_EQ(RectsOf(lost), (std::vector<IntRect>{{599 - int32(issued - 1), 0, 600, 128}}));
}

TEST(CopyHistory, CopiesTheServerCaughtUpWithMakeRoomWithoutForgetting) {
  CopyHistory history;
  unsigned long serial = 0;
  for (size_t i = 0; i < CopyHistory::kSize; ++i) history.Issued(++serial, kScrollLeft);
  history.CaughtUp(serial);
  const unsigned long caughtUp = serial;
  for (size_t i = 0; i < CopyHistory::kSize; ++i) history.Issued(++serial, kScrollLeft);
  PixelRegion lost;
  lost.Include(kNewestColumn);
  ASSERT_TRUE(history.Follow(caughtUp, lost));
  EXPECT_EQ(RectsOf(lost), (std::vector<IntRect>{{599 - int32(CopyHistory::kSize), 0, 600, 128}}));
}

}  // namespace
}  // namespace kestrin
