// Messages as values: fields by name, type and index; copies; rectangles; bitmaps.

#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "platform/InterfaceDefs.h"
#include "platform/Message.h"
#include "platform/Rect.h"

namespace {

TEST(Message, FieldsAreFoundByNameTypeAndIndex) {
  BMessage message(FourCharCode("col2"));
  // The first character lands in the highest byte: 'c' is 0x63, 'o' 0x6F, 'l' 0x6C, '2' 0x32.
  EXPECT_EQ(message.what, 0x636F6C32u);
  ASSERT_EQ(message.AddInt32(kControlValueField, int32(0x336699FF)), B_OK);
  ASSERT_EQ(message.AddInt32(kControlValueField, 7), B_OK);
  ASSERT_EQ(message.AddString("label", "Graph"), B_OK);
  // A name holds values of one type: the first add made this field int32, so the float is refused
  // and the count below stays 2.
  EXPECT_EQ(message.AddFloat(kControlValueField, 1.0f), B_BAD_TYPE);
  EXPECT_EQ(message.AddInt32("", 1), B_BAD_VALUE);
  EXPECT_EQ(message.AddInt32(nullptr, 1), B_BAD_VALUE);

  EXPECT_EQ(message.FindInt32(kControlValueField), int32(0x336699FF));
  EXPECT_EQ(message.FindInt32(kControlValueField, 1), 7);
  // Starts at 99 so that the check after the four failed lookups proves none of them wrote to it.
  int32 out = 99;
  EXPECT_EQ(message.FindInt32(kControlValueField, 2, &out), B_BAD_INDEX);
  EXPECT_EQ(message.FindInt32(kControlValueField, -1, &out), B_BAD_INDEX);
  EXPECT_EQ(message.FindInt32("missing", 0, &out), B_NAME_NOT_FOUND);
  EXPECT_EQ(message.FindInt32("label", 0, &out), B_BAD_TYPE);
  EXPECT_EQ(out, 99);
  // This form returns no status, so a missing field reads as 0, just like a stored 0.
  EXPECT_EQ(message.FindInt32("missing"), 0);
  EXPECT_EQ(message.FindInt32(nullptr), 0);
  EXPECT_STREQ(message.FindString("label"), "Graph");
  EXPECT_EQ(message.FindString(kControlValueField), nullptr);

  type_code type;
  int32 count;
  ASSERT_EQ(message.GetInfo(kControlValueField, &type, &count), B_OK);
  EXPECT_EQ(type, B_INT32_TYPE);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(message.ReplaceInt32(kControlValueField, 1, 8), B_OK);
  EXPECT_EQ(message.FindInt32(kControlValueField, 1), 8);
  EXPECT_EQ(message.RemoveName("label"), B_OK);
  EXPECT_FALSE(message.HasField("label"));
  // Names are counted, not values: the one left still holds two.
  EXPECT_EQ(message.CountNames(), 1);
}

TEST(Message, CopiesAreIndependent) {
  BMessage original(1);
  original.AddInt32("n", 1);
  BMessage copy = original;
  // Had the copy shared its field storage with the original, this would turn the original's 1 into
  // 2.
  copy.ReplaceInt32("n", 2);
  copy.what = 2;
  EXPECT_EQ(original.FindInt32("n"), 1);
  EXPECT_EQ(original.what, 1u);
  EXPECT_EQ(copy.FindInt32("n"), 2);
}

TEST(Rect, InclusiveArithmetic) {
  const BRect graph(0, 0, 599, 127);
  // Both edges belong to the rectangle, so Width() is right minus left: 600 columns give 599.
  EXPECT_EQ(graph.Width(), 599.0f);
  EXPECT_EQ(graph.IntegerHeight(), 127);
  EXPECT_TRUE(graph.IsValid());
  EXPECT_FALSE(BRect().IsValid());
  EXPECT_FALSE(BRect(0, 0, -1, 127).IsValid());
  EXPECT_TRUE(BRect(5, 5, 5, 5).IsValid());  // one pixel
  EXPECT_TRUE(graph.Contains(BPoint(599, 127)));
  EXPECT_FALSE(graph.Contains(BPoint(600, 0)));
  EXPECT_EQ(graph & BRect(590, 100, 700, 200), BRect(590, 100, 599, 127));
  EXPECT_FALSE(graph.Intersects(BRect(600, 0, 601, 1)));
  EXPECT_EQ(BRect(0, 0, 1, 1) | BRect(5, 6, 7, 8), BRect(0, 0, 7, 8));
  // An invalid rectangle adds nothing to a union, so the result is the other operand unchanged.
  EXPECT_EQ(BRect() | graph, graph);
  EXPECT_EQ(BRect(1, 0, 600, 127).OffsetByCopy(-1, 0), graph);
  EXPECT_EQ(graph.InsetByCopy(1, 2), BRect(1, 2, 598, 125));
}

TEST(Bitmap, IsZeroedWithRowsOfFourBytesAPixel) {
  BBitmap bitmap(BRect(0, 0, 599, 127), B_RGB32, false, false);
  ASSERT_EQ(bitmap.InitCheck(), B_OK);
  // 600 columns of 4 bytes each, one column more than Width() says.
  EXPECT_EQ(bitmap.BytesPerRow(), 2400);
  EXPECT_EQ(bitmap.Bounds(), BRect(0, 0, 599, 127));
  const auto* bits = static_cast<const uint8*>(bitmap.Bits());
  // ASSERT stops at the first nonzero byte, where EXPECT could report each of 2400 x 128 = 307200.
  for (int32 i = 0; i < bitmap.BitsLength(); ++i) ASSERT_EQ(bits[i], 0) << i;
  EXPECT_EQ(BBitmap(BRect(0, 0, -1, 0), B_RGB32).InitCheck(), B_BAD_VALUE);
  EXPECT_EQ(BBitmap(BRect(0, 0, 9, 9), B_NO_COLOR_SPACE).InitCheck(), B_BAD_VALUE);
}

}  // namespace
