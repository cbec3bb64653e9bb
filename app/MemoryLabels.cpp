/*
 * Turns a page count into three megabyte marks, and one megabyte amount into a short text. The
 * candidate texts are listed unit by unit from the smallest unit up, so the order of insertion is
 * the order of preference. The caller's test then picks from that list.
 */
#include "app/MemoryLabels.h"

#include <algorithm>
#include <vector>

#include "platform/SystemInfo.h"

namespace {

struct Unit {
  int64 megabytes;
  const char* suffix;
};

constexpr Unit kShorterUnits[] = {
    {int64{1} << 10, "GB"}, {int64{1} << 20, "TB"}, {int64{1} << 30, "PB"}, {int64{1} << 40, "EB"}};

// a / b rounded half up, for a >= 0 and b > 0.
int64 RoundedQuotient(int64 a, int64 b) { return (a + b / 2) / b; }

void AddShorterForms(int64 megabytes, Unit unit, std::vector<std::string>& candidates) {
  const std::string suffix = unit.suffix;
  const int64 tenths = RoundedQuotient(megabytes * 10, unit.megabytes);
  // The test is on the rounded value: 973 MB is 10 tenths of a GB and gives "1GB", 972 MB is 9 and
  // gives nothing.
  if (tenths >= 10) {
    const std::string whole = std::to_string(tenths / 10);
    candidates.push_back(tenths % 10 == 0 ? whole + suffix
                                          : whole + "." + std::to_string(tenths % 10) + suffix);
  }
  // Rounded from the megabytes, since rounding the tenths would round twice: 11735 MB is "11.5GB"
  // and then "11GB", not "12GB".
  const int64 wholeUnits = RoundedQuotient(megabytes, unit.megabytes);
  if (wholeUnits >= 10 && tenths % 10 != 0) {
    candidates.push_back(std::to_string(wholeUnits) + suffix);
  }
}

}  // namespace

std::array<int64, 3> MemoryLabelMegabytes(int64 maxPages) {
  constexpr int64 kPagesPerMegabyte = (int64{1} << 20) / kPageSizeBytes;
  // Each whole group adds exactly three, so only the remainder truncates: at 1024 pages a group,
  // 2047 pages give 3 + 2 = 5.
  constexpr int64 kPagesPerQuarterMegabyte = 4 * kPagesPerMegabyte;
  // pages x 3 / (pages in four megabytes) without forming pages x 3, which overflows.
  const int64 threeQuarters = maxPages / kPagesPerQuarterMegabyte * 3 +
                              maxPages % kPagesPerQuarterMegabyte * 3 / kPagesPerQuarterMegabyte;
  return {threeQuarters, maxPages / (2 * kPagesPerMegabyte), maxPages / kPagesPerQuarterMegabyte};
}

std::string MemoryLabelText(int64 megabytes, const LabelFits& fits) {
  std::vector<std::string> candidates{std::to_string(megabytes) + "MB"};
  if (megabytes > 0) {
    for (const Unit& unit : kShorterUnits) AddShorterForms(megabytes, unit, candidates);
  }
  for (const std::string& text : candidates) {
    if (fits(text)) return text;
  }
  // The list holds at least the exact amount; of equally short texts the earliest wins.
  return *std::min_element(
      candidates.begin(), candidates.end(),
      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
}
