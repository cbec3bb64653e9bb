#include "platform/system/MeminfoParser.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string_view>

namespace kestrin {

static void PrintTo(const MemoryPages& pages, std::ostream* out) {
  *out << "{max " << pages.maxPages << ", used " << pages.usedPages << ", swap "
       << pages.swapPages << ", swap used " << pages.swapUsedPages << "}";
}

namespace {

// Every count of kibibytes up to 2^64 - 1 has its pages in 64 bits.
constexpr int64 kMostPages = std::numeric_limits<uint64>::max() / 4;

// A 6.x kernel, complete.
constexpr std::string_view kModernMeminfo = R"(MemTotal:       24680660 kB
MemFree:        24441104 kB
MemAvailable:   24373624 kB
Buffers:            4056 kB
Cached:            64460 kB
SwapCached:            0 kB
Active:            39232 kB
Inactive:          20932 kB
Active(anon):         40 kB
Inactive(anon):     5612 kB
Active(file):      39192 kB
Inactive(file):    15320 kB
Unevictable:       19124 kB
Mlocked:           15364 kB
SwapTotal:             0 kB
SwapFree:              0 kB
Zswap:                 0 kB
Zswapped:              0 kB
Dirty:             45968 kB
Writeback:             0 kB
AnonPages:         11028 kB
Mapped:            14592 kB
Shmem:             13892 kB
KReclaimable:      54544 kB
Slab:              93044 kB
SReclaimable:      54544 kB
SUnreclaim:        38500 kB
KernelStack:        3988 kB
PageTables:         1452 kB
SecPageTables:         0 kB
NFS_Unstable:          0 kB
Bounce:                0 kB
WritebackTmp:          0 kB
CommitLimit:    12340328 kB
Committed_AS:     106408 kB
VmallocTotal:   34359738367 kB
VmallocUsed:       16052 kB
VmallocChunk:          0 kB
Percpu:             6144 kB
AnonHugePages:         0 kB
ShmemHugePages:        0 kB
ShmemPmdMapped:        0 kB
FileHugePages:         0 kB
FilePmdMapped:         0 kB
Balloon:               0 kB
HugePages_Total:       0
HugePages_Free:        0
HugePages_Rsvd:        0
HugePages_Surp:        0
Hugepagesize:       2048 kB
Hugetlb:               0 kB
DirectMap4k:       34816 kB
DirectMap2M:     2062336 kB
DirectMap1G:    25165824 kB
)";

// A 2.6.32 kernel: no MemAvailable yet.
constexpr std::string_view kOldMeminfo = R"(MemTotal:        2059516 kB
MemFree:         1263440 kB
Buffers:           73568 kB
Cached:           498048 kB
SwapCached:            0 kB
Active:           402504 kB
Inactive:         293584 kB
HighTotal:             0 kB
HighFree:              0 kB
LowTotal:        2059516 kB
LowFree:         1263440 kB
SwapTotal:       4128760 kB
SwapFree:        4128760 kB
Dirty:               108 kB
Writeback:             0 kB
AnonPages:        124472 kB
Mapped:            38188 kB
Slab:              52728 kB
SReclaimable:      31576 kB
SUnreclaim:        21152 kB
PageTables:         4492 kB
NFS_Unstable:          0 kB
Bounce:                0 kB
CommitLimit:     5158516 kB
Committed_AS:     400840 kB
VmallocTotal:   34359738367 kB
VmallocUsed:      263536 kB
VmallocChunk:   34359471100 kB
HugePages_Total:     0
HugePages_Free:      0
HugePages_Rsvd:      0
Hugepagesize:     2048 kB
)";

TEST(MeminfoParserTest, ModernKernelCountsMemAvailableAsFree) {
  // 24680660 kB total, 24680660 - 24373624 = 307036 kB used.
  EXPECT_EQ(ParseMeminfo(kModernMeminfo), (MemoryPages{6170165, 76759}));
}

TEST(MeminfoParserTest, OldKernelCountsFreeBuffersCachedAndReclaimableSlabAsFree) {
  // 2059516 - (1263440 + 73568 + 498048 + 31576) = 192884 kB used.
  // Swap: 4128760 kB, all of it free.
  EXPECT_EQ(ParseMeminfo(kOldMeminfo), (MemoryPages{514879, 48221, 1032190, 0}));
}

TEST(MeminfoParserTest, ReadsWhatComesBeforeACut) {
  // As when the text outgrows the reader's buffer: the fields needed come first.
  EXPECT_EQ(ParseMeminfo(kModernMeminfo.substr(0, 200)), (MemoryPages{6170165, 76759}));
  EXPECT_EQ(ParseMeminfo(kOldMeminfo.substr(0, kOldMeminfo.find("Slab:"))),
            (MemoryPages{514879, 56115, 1032190, 0}))
      << "without SReclaimable, slab counts as used";
}

struct TextCase {
  const char* what;
  std::string_view text;
  std::optional<MemoryPages> expected;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.what; }

class MeminfoParserTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(MeminfoParserTextTest, ReadsOnlyWholeFields) {
  EXPECT_EQ(ParseMeminfo(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Unusable, MeminfoParserTextTest,
    testing::Values(
        TextCase{"empty", "", std::nullopt},
        TextCase{"binary garbage", std::string_view("\0\xff:\n\n::kB\x80", 10), std::nullopt},
        TextCase{"no colon", "MemTotal 1000 kB\nMemAvailable 500 kB\n", std::nullopt},
        TextCase{"total only", "MemTotal: 1000 kB\n", std::nullopt},
        TextCase{"no total", "MemFree: 1000 kB\nMemAvailable: 500 kB\n", std::nullopt},
        TextCase{"zero total", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt},
        TextCase{"negative total", "MemTotal: -4000 kB\nMemAvailable: 0 kB\n", std::nullopt},
        TextCase{"total cut in its unit", "MemAvailable: 500 kB\nMemTotal: 1000 k", std::nullopt},
        TextCase{"total without unit", "MemTotal: 1000\nMemAvailable: 500 kB\n", std::nullopt},
        TextCase{"total in another unit", "MemTotal: 1 GB\nMemAvailable: 500 kB\n", std::nullopt},
        TextCase{"junk after the unit", "MemTotal: 1000 kB x\nMemAvailable: 500 kB\n",
                 std::nullopt},
        TextCase{"junk in the number", "MemTotal: 10x00 kB\nMemAvailable: 500 kB\n", std::nullopt},
        TextCase{"name with a prefix", "TotalMemTotal: 1000 kB\nMemAvailable: 0 kB\n",
                 std::nullopt},
        TextCase{"name with leading blank", " MemTotal: 1000 kB\nMemAvailable: 0 kB\n",
                 std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    Usable, MeminfoParserTextTest,
    testing::Values(
        TextCase{"last line without newline", "MemTotal: 4000 kB\nMemAvailable: 1000 kB",
                 MemoryPages{1000, 750}},
        TextCase{"no blanks, tabs, CRLF", "MemTotal:4000kB\r\nMemAvailable:\t1000 kB \r\n",
                 MemoryPages{1000, 750}},
        TextCase{"cut MemAvailable falls back to MemFree",
                 "MemTotal: 4000 kB\nMemFree: 2000 kB\nMemAvailable: 30", MemoryPages{1000, 500}},
        TextCase{"SwapCached is not Cached",
                 "MemTotal: 4000 kB\nSwapCached: 3000 kB\nMemFree: 1000 kB\nCached: 1000 kB\n",
                 MemoryPages{1000, 500}},
        TextCase{"first of two lines wins",
                 "MemTotal: 4000 kB\nMemTotal: 8000 kB\nMemAvailable: 0 kB\n",
                 MemoryPages{1000, 1000}},
        TextCase{"a broken first line does not hide a good second one",
                 "MemTotal: x kB\nMemTotal: 4000 kB\nMemAvailable: 0 kB\n",
                 MemoryPages{1000, 1000}},
        TextCase{"fields in another order, anything after them",
                 "Buffers: 8 kB\nMemAvailable: 1000 kB\nMemFree: 1 kB\nMemTotal: 4000 kB\n"
                 "MemTotal: 8000 kB\n\xff\xfe::\n",
                 MemoryPages{1000, 750}},
        TextCase{"used rounds down to whole pages", "MemTotal: 4003 kB\nMemAvailable: 2 kB\n",
                 MemoryPages{1000, 1000}}));

INSTANTIATE_TEST_SUITE_P(
    Swap, MeminfoParserTextTest,
    testing::Values(
        TextCase{"swap in use",
                 "MemTotal: 4000 kB\nMemAvailable: 1000 kB\nSwapTotal: 8000 kB\n"
                 "SwapFree: 6000 kB\n",
                 MemoryPages{1000, 750, 2000, 500}},
        TextCase{"no swap", "MemTotal: 4000 kB\nMemAvailable: 1000 kB\nSwapTotal: 0 kB\n"
                            "SwapFree: 0 kB\n",
                 MemoryPages{1000, 750, 0, 0}},
        TextCase{"free swap above its total",
                 "MemTotal: 4000 kB\nMemAvailable: 1000 kB\nSwapTotal: 800 kB\n"
                 "SwapFree: 9000 kB\n",
                 MemoryPages{1000, 750, 200, 0}},
        TextCase{"a total without its free part tells nothing",
                 "MemTotal: 4000 kB\nMemAvailable: 1000 kB\nSwapTotal: 8000 kB\n",
                 MemoryPages{1000, 750, 0, 0}},
        TextCase{"a broken free part tells nothing",
                 "MemTotal: 4000 kB\nMemAvailable: 1000 kB\nSwapTotal: 8000 kB\n"
                 "SwapFree: 6x kB\n",
                 MemoryPages{1000, 750, 0, 0}},
        TextCase{"swap before the memory, the memory still read",
                 "SwapFree: 0 kB\nSwapTotal: 4 kB\nMemTotal: 4000 kB\nMemAvailable: 1000 kB\n",
                 MemoryPages{1000, 750, 1, 1}},
        TextCase{"swap alone is no reading", "SwapTotal: 8000 kB\nSwapFree: 6000 kB\n",
                 std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, MeminfoParserTextTest,
    testing::Values(
        TextCase{"available above total", "MemTotal: 4000 kB\nMemAvailable: 9000 kB\n",
                 MemoryPages{1000, 0}},
        TextCase{"old free sum above total",
                 "MemTotal: 4000 kB\nMemFree: 3000 kB\nBuffers: 1000 kB\nCached: 1000 kB\n",
                 MemoryPages{1000, 0}},
        TextCase{"less than a page", "MemTotal: 3 kB\nMemAvailable: 0 kB\n", MemoryPages{1, 0}},
        // Past 8 TiB the pages no longer fit 32 bits.
        TextCase{"9 TiB, 1 GiB in use", "MemTotal: 9663676416 kB\nMemAvailable: 9662627840 kB\n",
                 MemoryPages{2415919104, 262144}},
        TextCase{"16 TiB, a quarter in use",
                 "MemTotal: 17179869184 kB\nMemAvailable: 12884901888 kB\n",
                 MemoryPages{int64{1} << 32, int64{1} << 30}},
        TextCase{"2^60 kB, all but one page in use",
                 "MemTotal: 1152921504606846976 kB\nMemAvailable: 4 kB\n",
                 MemoryPages{int64{1} << 58, (int64{1} << 58) - 1}},
        TextCase{"beyond 64 bits", "MemTotal: 99999999999999999999999999 kB\nMemAvailable: 0 kB\n",
                 MemoryPages{kMostPages, kMostPages}},
        TextCase{"free sum beyond 64 bits",
                 "MemTotal: 4000 kB\nMemFree: 18446744073709551615 kB\nBuffers: 8 kB\n",
                 MemoryPages{1000, 0}}));

}  // namespace
}  // namespace kestrin
