// The sample shading at device scale: at scale 1 it must be the column shading word for word, and
// at larger scales the same words as a plain reading of the rule, worked out row by row in double
// arithmetic with no memo and no runs of rows.

#include "core/ShadeSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/GammaTransfer.h"
#include "core/ShadeColumn.h"
#include "tests/support/PlainCoverage.h"
#include "tests/support/ShadingInputs.h"

namespace {

using Colors = std::array<KestrinColor, 4>;
constexpr uint32_t kGuard = 0xDEADBEEF;  // never a pixel word: its top byte is not zero

const Colors& DefaultColors() {
  static const Colors colors = {KestrinColor(255, 255, 255), KestrinColor(255, 203, 0),
                                KestrinColor(51, 102, 153), KestrinColor(0, 0, 0)};
  return colors;
}

// A sample's pixels packed column after column: word [k * rows + r] is device column k, row r.
class Sample {
 public:
  Sample(int32_t scale) : scale_(scale), words_(scale * ShadeSampleRows(scale), kGuard) {}

  int32_t Rows() const { return ShadeSampleRows(scale_); }
  uint32_t& At(int32_t column, int32_t row) { return words_[column * Rows() + row]; }
  uint32_t At(int32_t column, int32_t row) const { return words_[column * Rows() + row]; }
  friend bool operator==(const Sample&, const Sample&) = default;

 private:
  int32_t scale_;
  std::vector<uint32_t> words_;
};

void PrintTo(const Sample&, std::ostream* out) { *out << "(sample)"; }

Sample Shaded(float previous, float next, const Colors& colors, int32_t scale) {
  // Rows at a stride of exactly the scale: the sample's columns side by side.
  std::vector<uint32_t> bitmap(scale * ShadeSampleRows(scale), kGuard);
  ShadeSample(previous, next, colors.data(), bitmap.data(), scale, scale);
  Sample sample(scale);
  for (int32_t row = 0; row < sample.Rows(); ++row)
    for (int32_t column = 0; column < scale; ++column)
      sample.At(column, row) = bitmap[row * scale + column];
  return sample;
}

Sample PlainSample(float previous, float next, const Colors& c, int32_t scale) {
  const double from = static_cast<double>(previous) * scale;
  const double to = static_cast<double>(next) * scale;
  const auto end = [&](int32_t j) {
    return j == 0 ? from : j == scale ? to : from + (to - from) * j / scale;
  };
  Sample sample(scale);
  const int32_t rows = sample.Rows();
  for (int32_t column = 0; column < scale; ++column) {
    const double hi = std::max(end(column), end(column + 1));
    const double lo = std::min(end(column), end(column + 1));
    for (int32_t row = 0; row < rows; ++row) {
      sample.At(column, row) = kestrin::test::PlainPixel(lo, hi, rows - row, rows, c.data());
    }
  }
  return sample;
}

using Inputs = kestrin::test::ShadingInputs;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Pairs where the arithmetic is on an edge: empty, full, level, corner to corner both ways, ends
// on pixel edges and centres, heights beyond the graph and not finite at all.
const std::vector<std::pair<float, float>>& EdgePairs() {
  static const std::vector<std::pair<float, float>> pairs = {{0, 0},
                                                             {128, 128},
                                                             {64, 64},
                                                             {64.5f, 64.5f},
                                                             {0, 128},
                                                             {128, 0},
                                                             {10, 12},
                                                             {12, 10},
                                                             {10.25f, 11.75f},
                                                             {10.5f, 12},
                                                             {0, 3},
                                                             {100.3f, 97.6f},
                                                             {97.6f, 100.3f},
                                                             {1.0f / 3, 2.0f / 3},
                                                             {0, 1e-30f},
                                                             {1e-30f, 128},
                                                             {200, 200},
                                                             {-5, -5},
                                                             {-5, 200},
                                                             {1e30f, -1e30f},
                                                             {kNaN, 64},
                                                             {64, kNaN},
                                                             {kInfinity, 0},
                                                             {0, -kInfinity},
                                                             {kInfinity, kInfinity}};
  return pairs;
}

std::vector<uint32_t> ColumnOf(float previous, float next, const Colors& colors) {
  std::vector<uint32_t> column(kShadeColumnRows, kGuard);
  ShadeColumn(previous, next, colors.data(), column.data(), 1);
  return column;
}

void ExpectColumnWords(float previous, float next, const Colors& colors) {
  const Sample sample = Shaded(previous, next, colors, 1);
  const std::vector<uint32_t> column = ColumnOf(previous, next, colors);
  for (int32_t row = 0; row < kShadeColumnRows; ++row)
    ASSERT_EQ(sample.At(0, row), column[row])
        << "p=" << previous << " n=" << next << " row " << row;
}

TEST(ShadeSampleTest, AtScaleOneIsTheColumnShadingWordForWord) {
  for (const auto& [p, n] : EdgePairs()) ExpectColumnWords(p, n, DefaultColors());
  Inputs inputs(5);
  for (int set = 0; set < 300; ++set) {
    const Colors colors = set == 0 ? DefaultColors() : inputs.RandomColors();
    for (int call = 0; call < 20; ++call)
      ExpectColumnWords(inputs.Height(), inputs.Height(), colors);
  }
}

void ExpectPlainWords(float previous, float next, const Colors& colors, int32_t scale) {
  ASSERT_EQ(Shaded(previous, next, colors, scale), PlainSample(previous, next, colors, scale))
      << "p=" << previous << " n=" << next << " scale " << scale;
}

// The scale changes from call to call as well as the colours, so a memo kept for the wrong row
// count would show.
TEST(ShadeSampleTest, AtLargerScalesIsThePlainRuleWordForWord) {
  for (int32_t scale = 2; scale <= kMaxShadeScale; ++scale)
    for (const auto& [p, n] : EdgePairs()) ExpectPlainWords(p, n, DefaultColors(), scale);
  Inputs inputs(9);
  for (int set = 0; set < 200; ++set) {
    const Colors colors = inputs.RandomColors();
    for (int call = 0; call < 10; ++call) {
      const float p = inputs.Height();
      const float n = call % 4 == 0 ? p : inputs.Height();
      ExpectPlainWords(p, n, colors, inputs.Int(2, kMaxShadeScale));
    }
  }
}

// Both references read the rule the same way; these follow from the geometry alone. Heights are
// device pixels, so a logical half pixel is a device edge at scale 2, and a line from the bottom
// to the top crosses exactly the lower half of the first column and the upper half of the second.
TEST(ShadeSampleTest, HeightsAreInDevicePixels) {
  const Sample background = Shaded(0, 0, DefaultColors(), 2);
  const Sample graph = Shaded(128, 128, DefaultColors(), 2);
  const Sample halfPixel = Shaded(64.5f, 64.5f, DefaultColors(), 2);
  const Sample diagonal = Shaded(0, 128, DefaultColors(), 2);
  for (int32_t row = 0; row < 256; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(background.At(0, row), background.At(1, row));
    EXPECT_EQ(halfPixel.At(1, row), row < 127 ? background.At(1, row) : graph.At(1, row));
    if (row < 128) {
      EXPECT_EQ(diagonal.At(0, row), background.At(0, row));
    } else {
      EXPECT_EQ(diagonal.At(1, row), graph.At(1, row));
      EXPECT_NE(diagonal.At(0, row), background.At(0, row));
      EXPECT_NE(diagonal.At(0, row), graph.At(0, row));
    }
  }
  // The top weight is the row's upper edge over 256: the bottom row is not the column's.
  EXPECT_NE(background.At(0, 255), ColumnOf(0, 0, DefaultColors())[127]);
  EXPECT_EQ(background.At(0, 0), ColumnOf(0, 0, DefaultColors())[0]);
}

// Background pure white and graph pure black, top and bottom alike: each pixel is then its
// coverage, and its byte bounds that coverage from both sides.
const Colors& CoverageColors() {
  static const Colors colors = {KestrinColor(1.0f, 1.0f, 1.0f), KestrinColor(1.0f, 1.0f, 1.0f),
                                KestrinColor(0.0f, 0.0f, 0.0f), KestrinColor(0.0f, 0.0f, 0.0f)};
  return colors;
}

int32_t RedByte(uint32_t word) { return static_cast<int32_t>(word >> 16); }

// The byte is the display value truncated, so the coverage lies from its byte to the next.
double LeastCoverage(uint32_t word) { return GammaTransfer::Gamma(RedByte(word) / 255.0f); }
double MostCoverage(uint32_t word) {
  return RedByte(word) == 255 ? 1.0 : GammaTransfer::Gamma((RedByte(word) + 1) / 255.0f);
}

// The area above the line in each device column is the column's height less the mean of the
// line's two ends there: the split of the line between columns and the scaling of heights
// both show in these sums, and do not in a reference that might read the rule the same wrong way.
TEST(ShadeSampleTest, EachColumnCoversTheAreaAboveItsPartOfTheLine) {
  Inputs inputs(11);
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t scale = 1 + trial % kMaxShadeScale;
    const float p = std::clamp(inputs.Height(), 0.0f, 128.0f);
    const float n = std::clamp(inputs.Height(), 0.0f, 128.0f);
    const Sample sample = Shaded(p, n, CoverageColors(), scale);
    const int32_t rows = sample.Rows();
    for (int32_t column = 0; column < scale; ++column) {
      const double from = (p + (n - p) * column / scale) * scale;
      const double to = (p + (n - p) * (column + 1) / scale) * scale;
      const double area = rows - (from + to) / 2;
      double least = 0, most = 0;
      for (int32_t row = 0; row < rows; ++row) {
        least += LeastCoverage(sample.At(column, row));
        most += MostCoverage(sample.At(column, row));
      }
      EXPECT_LE(least, area + 1e-4) << "p=" << p << " n=" << n << " scale " << scale;
      EXPECT_GE(most, area - 1e-4) << "p=" << p << " n=" << n << " scale " << scale;
    }
  }
}

// The coverage only falls going down a column, and across the sample only falls where the line
// rises and only grows where it falls: no column is mirrored or shifted against its neighbours.
TEST(ShadeSampleTest, EdgesAreMonotonicDownAndAcross) {
  Inputs inputs(13);
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t scale = 1 + trial % kMaxShadeScale;
    const float p = inputs.Height(), n = inputs.Height();
    const Sample sample = Shaded(p, n, CoverageColors(), scale);
    SCOPED_TRACE(testing::Message() << "p=" << p << " n=" << n << " scale " << scale);
    for (int32_t column = 0; column < scale; ++column) {
      for (int32_t row = 0; row < sample.Rows(); ++row) {
        const int32_t here = RedByte(sample.At(column, row));
        if (row > 0) {
          ASSERT_LE(here, RedByte(sample.At(column, row - 1))) << "row " << row;
        }
        if (column == 0) continue;
        const int32_t left = RedByte(sample.At(column - 1, row));
        if (n >= p) {
          ASSERT_LE(here, left) << "column " << column << " row " << row;
        } else {
          ASSERT_GE(here, left) << "column " << column << " row " << row;
        }
      }
    }
  }
}

// A level line on a logical pixel edge cuts no device pixel, so every device row has the
// coverage of its logical row, and the first device row of each logical row has that row's
// vertical weight as well (its upper edge over the row count is the same fraction): there the
// sample is the column shading's word, whatever the colours.
TEST(ShadeSampleTest, ALevelLineOnAPixelEdgeIsTheColumnShadingStacked) {
  Inputs inputs(17);
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t scale = 2 + trial % (kMaxShadeScale - 1);
    const Colors colors = trial == 0 ? DefaultColors() : inputs.RandomColors();
    const auto height = static_cast<float>(inputs.Int(-2, 130));
    const Sample sample = Shaded(height, height, colors, scale);
    const std::vector<uint32_t> column = ColumnOf(height, height, colors);
    SCOPED_TRACE(testing::Message() << "h=" << height << " scale " << scale);
    for (int32_t device = 0; device < scale; ++device) {
      for (int32_t row = 0; row < kShadeColumnRows; ++row) {
        ASSERT_EQ(sample.At(device, row * scale), column[row]) << device << "," << row;
      }
    }
  }
}

// Every word of the sample is written, at the stride given, and nothing around it, whatever the
// heights; a scale out of range writes nothing at all.
TEST(ShadeSampleTest, WritesEveryWordOfItsColumnsAndNothingElse) {
  constexpr int32_t kGuardWords = 8;
  Inputs inputs(3);
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t scale = 1 + trial % kMaxShadeScale;
    const int32_t stride = scale + std::array<int32_t, 4>{0, 1, 5, 600 * scale}[trial / 4 % 4];
    const float p = trial < 100 ? EdgePairs()[trial % EdgePairs().size()].first : inputs.Height();
    const float n = trial < 100 ? EdgePairs()[trial % EdgePairs().size()].second : inputs.Height();
    SCOPED_TRACE(testing::Message()
                 << "p=" << p << " n=" << n << " scale " << scale << " stride " << stride);
    const int32_t rows = ShadeSampleRows(scale);
    std::vector<uint32_t> bitmap(2 * kGuardWords + (rows - 1) * stride + scale, kGuard);
    ShadeSample(p, n, DefaultColors().data(), bitmap.data() + kGuardWords, stride, scale);
    const Sample packed = Shaded(p, n, DefaultColors(), scale);
    for (int32_t index = 0; index < static_cast<int32_t>(bitmap.size()); ++index) {
      const int32_t offset = index - kGuardWords;
      const int32_t row = offset / stride, column = offset % stride;
      if (offset >= 0 && column < scale && row < rows) {
        ASSERT_EQ(bitmap[index], packed.At(column, row)) << "column " << column << " row " << row;
        ASSERT_EQ(bitmap[index] >> 24, 0u) << "column " << column << " row " << row;
      } else {
        ASSERT_EQ(bitmap[index], kGuard) << "word " << offset << " outside the sample";
      }
    }
  }
  for (int32_t scale : {0, -1, kMaxShadeScale + 1}) {
    std::vector<uint32_t> bitmap(4096, kGuard);
    ShadeSample(10, 20, DefaultColors().data(), bitmap.data(), 8, scale);
    EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), kGuard), 4096) << "scale " << scale;
  }
}

// A band of rows gets the words the whole sample has in those rows, whether it starts above the
// line, on it or below it, and nothing outside the band (clipped to the sample) is written.
TEST(ShadeSampleTest, ABandIsTheWholeSamplesWordsInItsRowsAndNothingElse) {
  Inputs inputs(11);
  ShadeCache cache;
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t scale = 1 + trial % kMaxShadeScale;
    const int32_t rows = ShadeSampleRows(scale);
    const float p = trial < 100 ? EdgePairs()[trial % EdgePairs().size()].first : inputs.Height();
    const float n = trial < 100 ? EdgePairs()[trial % EdgePairs().size()].second : inputs.Height();
    // Besides bands at random: single rows at both ends, bands reaching past either end, and
    // empty ones.
    const std::array<std::pair<int32_t, int32_t>, 6> fixed = {
        {{0, 1}, {rows - 1, rows}, {-5, 3}, {rows - 2, rows + 10}, {7, 7}, {20, 10}}};
    const auto [first, end] = trial % 3 == 0 ? fixed[size_t(trial / 3 % fixed.size())]
                                             : std::pair{inputs.Int(0, rows), inputs.Int(0, rows)};
    SCOPED_TRACE(testing::Message() << "p=" << p << " n=" << n << " scale " << scale << " rows "
                                    << first << " to " << end);
    std::vector<uint32_t> bitmap(size_t(scale * rows), kGuard);
    ShadeSampleBand(p, n, DefaultColors().data(), bitmap.data(), scale, scale, cache, first, end);
    const Sample whole = Shaded(p, n, DefaultColors(), scale);
    for (int32_t row = 0; row < rows; ++row) {
      for (int32_t column = 0; column < scale; ++column) {
        const uint32_t want = row >= first && row < end ? whole.At(column, row) : kGuard;
        ASSERT_EQ(bitmap[size_t(row * scale + column)], want)
            << "column " << column << " row " << row;
      }
    }
  }
}

}  // namespace
