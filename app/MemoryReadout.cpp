#include "app/MemoryReadout.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/RoundHalfAway.h"
#include "platform/SystemInfo.h"

namespace {

constexpr MemoryUnit kUnits[] = {{1, "MB"},
                                 {int64{1} << 10, "GB"},
                                 {int64{1} << 20, "TB"},
                                 {int64{1} << 30, "PB"},
                                 {int64{1} << 40, "EB"}};

constexpr int64 kPagesPerMegabyte = (int64{1} << 20) / kPageSizeBytes;

// pages in the unit, rounded half up to whole units (MB) or tenths (every larger unit),
// written as "9626 MB" or "9.4 GB". Pages are at most 2^63 / 4096 MB, so tenths of a unit of
// 1024 MB or more stay far within range.
int FormatNumber(int64 pages, MemoryUnit unit, char* out, std::size_t size) {
  if (unit.megabytes == 1) {
    const int64 megabytes = (pages + kPagesPerMegabyte / 2) / kPagesPerMegabyte;
    return std::snprintf(out, size, "%" PRId64, megabytes);
  }
  const int64 pagesPerUnit = kPagesPerMegabyte * unit.megabytes;
  const int64 tenths =
      (pages / pagesPerUnit) * 10 + ((pages % pagesPerUnit) * 10 + pagesPerUnit / 2) / pagesPerUnit;
  return std::snprintf(out, size, "%" PRId64 ".%" PRId64, tenths / 10, tenths % 10);
}

int FormatAmount(int64 pages, MemoryUnit unit, char* out, std::size_t size) {
  char number[24];
  FormatNumber(pages, unit, number, sizeof number);
  return std::snprintf(out, size, "%s %s", number, unit.suffix);
}

}  // namespace

MemoryUnit MemoryUnitOfLabel(std::string_view label) {
  for (const MemoryUnit& unit : kUnits) {
    if (label.ends_with(unit.suffix)) return unit;
  }
  return kUnits[0];
}

void FormatMemoryReadout(int64 usedPages, int64 totalPages, int64 ageTenths, MemoryUnit unit,
                         char* out, std::size_t size) {
  if (size == 0) return;
  char used[32];
  char total[32];
  FormatAmount(usedPages, unit, used, sizeof used);
  FormatAmount(totalPages, unit, total, sizeof total);
  const int64 percent =
      totalPages > 0 ? RoundHalfAway(100.0 * double(usedPages) / double(totalPages)) : 0;
  char age[32];
  if (ageTenths == 0) {
    std::snprintf(age, sizeof age, "now");
  } else {
    std::snprintf(age, sizeof age, "%" PRId64 ".%" PRId64 " s ago", ageTenths / 10, ageTenths % 10);
  }
  std::snprintf(out, size, "%s of %s, %" PRId64 "%%, %s", used, total, percent, age);
}

void AppendSwapReadout(int64 swapUsedPages, int64 swapPages, MemoryUnit unit, char* out,
                       std::size_t size) {
  if (swapPages <= 0 || size == 0) return;
  const std::size_t length = std::strlen(out);
  if (length + 1 >= size) return;
  char used[32];
  char total[32];
  FormatNumber(swapUsedPages, unit, used, sizeof used);
  FormatAmount(swapPages, unit, total, sizeof total);
  std::snprintf(out + length, size - length, " \u00B7 swap %s of %s", used, total);
}

void FormatMemoryUsers(const memory_users& users, MemoryUnit unit, char* out, std::size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  std::size_t length = 0;
  for (int32 i = 0; i < users.count && length + 1 < size; ++i) {
    const memory_user& user = users.users[size_t(i)];
    char amount[32];
    FormatAmount(user.pages, unit, amount, sizeof amount);
    char count[16] = "";
    if (user.processes > 1) std::snprintf(count, sizeof count, " \u00D7%d", int(user.processes));
    const int written = std::snprintf(out + length, size - length, "%s%.*s%s %s",
                                      i > 0 ? " \u00B7 " : "", int(sizeof user.name), user.name,
                                      count, amount);
    if (written < 0) break;
    length = std::min(length + std::size_t(written), size - 1);
  }
}
