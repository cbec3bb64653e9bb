// The font looked for in a child process at start-up: the same answer as looking here, nothing
// of fontconfig loaded here, no process left behind, and the default font taken from it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/DefaultFont.h"
#include "platform/text/DefaultFontSearch.h"
#include "platform/text/Font.h"
#include "platform/text/FontFile.h"
#include "tests/support/TestFonts.h"

namespace kestrin {
namespace {

// The lines of /proc/self/maps that map any of the text libraries.
std::vector<std::string> TextLibraryMappings() {
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* name : {"libfreetype", "libfontconfig", "libexpat"}) {
      if (line.find(name) != std::string::npos) found.push_back(line);
    }
  }
  return found;
}

// Whether this process has a child, running or ended and not yet waited for.
bool HasAChild() { return waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }

struct Configuration {
  const char* name;
  void (*use)();
};

TEST(DefaultFontSearch, AnswersWhatLookingHereGivesWithoutLoadingFontconfigHere) {
  for (const Configuration& configuration : {Configuration{"test fonts", &test::UseTestFonts},
                                             Configuration{"no fonts", &test::UseNoFonts}}) {
    SCOPED_TRACE(configuration.name);
    configuration.use();
    std::optional<std::optional<FontLocation>> answer;
    {
      DefaultFontSearch search(kDefaultFontFamily);
      ASSERT_TRUE(search.Started());
      answer = search.Take();
      for (const std::string& line : TextLibraryMappings())
        ADD_FAILURE() << "mapped here: " << line;
    }
    const std::optional<FontLocation> here = FindFontFile(kDefaultFontFamily);
    ASSERT_TRUE(answer.has_value()) << "the child gave no answer";
    ASSERT_EQ(answer->has_value(), here.has_value());
    if (here) {
      EXPECT_EQ((*answer)->path, here->path);
      EXPECT_EQ((*answer)->faceIndex, here->faceIndex);
    }
  }
  test::UseTestFonts();
}

TEST(DefaultFontSearch, LeavesNoProcessBehindWhetherItsAnswerIsTakenOrNot) {
  ASSERT_FALSE(HasAChild());
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "taken" : "not taken");
    {
      DefaultFontSearch search(kDefaultFontFamily);
      ASSERT_TRUE(search.Started());
      if (taken) {
        EXPECT_TRUE(search.Take().has_value());
        EXPECT_FALSE(search.Take().has_value()) << "an answer is given once";
      }
    }
    EXPECT_FALSE(HasAChild());
  }
}

std::string ContentsOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A search whose answer takes longer than the parent's first look (fontconfig reads its
// configuration from a pipe the test fills only after a while) is waited for: the answer is the
// same as without the wait, and the process it ran in is reaped, not left behind as a zombie.
TEST(DefaultFontSearch, WaitsForASlowSearchAndLeavesNoProcessBehind) {
  ASSERT_FALSE(HasAChild());
  test::UseTestFonts();
  const std::optional<FontLocation> here = FindFontFile(kDefaultFontFamily);
  ASSERT_TRUE(here.has_value());
  const std::string fifo =
      testing::TempDir() + "kestrin-slow-fonts-" + std::to_string(getpid()) + ".conf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("FONTCONFIG_FILE", fifo.c_str(), 1);
  std::optional<std::optional<FontLocation>> answer;
  {
    DefaultFontSearch search(kDefaultFontFamily);
    ASSERT_TRUE(search.Started());
    std::atomic<bool> taken{false};
    // The child waits in its open of the pipe until the configuration is written; written once
    // more after the answer was taken, so that a child given up on does not wait there for ever.
    std::thread slowConfiguration([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string conf = ContentsOf(KESTRIN_TEST_FONTS_CONF);
      for (;;) {
        const bool lastTry = taken.load();
        const int pipe = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (pipe >= 0) {
          fcntl(pipe, F_SETFL, 0);
          (void)!write(pipe, conf.data(), conf.size());
          close(pipe);
          return;
        }
        if (lastTry) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    answer = search.Take();
    taken.store(true);
    slowConfiguration.join();
  }
  unlink(fifo.c_str());
  test::UseTestFonts();
  EXPECT_FALSE(HasAChild()) << "the search's process was left behind";
  ASSERT_TRUE(answer.has_value()) << "the slow search was given up on";
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->path, here->path);
}

// A font collection (.ttc) of the given font files, in that order: each face's tables stay
// where they are, now counted from the start of the collection.
void WriteCollection(const std::string& path, const std::vector<std::string>& faces) {
  const auto u32 = [](std::string& out, std::uint32_t value) {
    for (int shift : {24, 16, 8, 0}) out += char((value >> shift) & 0xFF);
  };
  const auto readU16 = [](const std::string& in, std::size_t at) {
    return std::uint32_t((std::uint8_t(in[at]) << 8) | std::uint8_t(in[at + 1]));
  };
  const auto readU32 = [&](const std::string& in, std::size_t at) {
    return (readU16(in, at) << 16) | readU16(in, at + 2);
  };
  std::string header = "ttcf";
  u32(header, 0x00010000);
  u32(header, std::uint32_t(faces.size()));
  std::string body;
  std::size_t offset = 12 + 4 * faces.size();
  for (const std::string& face : faces) {
    std::string font = ContentsOf(face);
    ASSERT_GT(font.size(), 12u) << face;
    u32(header, std::uint32_t(offset));
    const std::uint32_t tables = readU16(font, 4);
    for (std::uint32_t table = 0; table < tables; ++table) {
      const std::size_t record = 12 + 16 * table + 8;
      std::string moved;
      u32(moved, readU32(font, record) + std::uint32_t(offset));
      font.replace(record, 4, moved);
    }
    font.resize((font.size() + 3) / 4 * 4, '\0');
    offset += font.size();
    body += font;
  }
  std::ofstream(path, std::ios::binary) << header << body;
}

// Only a collection of DejaVu Sans and DejaVu Sans Mono, with its second face as sans-serif.
std::string CollectionFontsConf() {
  const std::string folder = testing::TempDir() + "kestrin-collection";
  mkdir(folder.c_str(), 0700);
  WriteCollection(folder + "/DejaVuPair.ttc",
                  {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                   "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"});
  const std::string conf = folder + "/fonts.conf";
  std::ofstream(conf) << R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>)" << folder << R"(</dir>
  <alias binding="same">
    <family>sans-serif</family>
    <prefer><family>DejaVu Sans Mono</family></prefer>
  </alias>
</fontconfig>
)";
  return conf;
}

// Once per process, so each case in a fresh copy of it.
TEST(DefaultFontSearchDeathTest, TheDefaultFontComesFromTheSearchAndKeepsNothingLoaded) {
  EXPECT_EXIT(
      {
        StartDefaultFontSearch();
        const Font* font = DefaultFont();
        const bool same =
            font != nullptr && DefaultFont() == font && font->FamilyName() == "DejaVu Sans";
        FinishDefaultFontSearch();
        std::exit(same && TextLibraryMappings().empty() && !HasAChild() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

// The default font is the second face of a collection: the face the search found, not the
// collection's first, is the one the program draws with.
TEST(DefaultFontSearchDeathTest, TheFaceOfACollectionThatTheSearchFoundIsTheOneUsed) {
  const std::string conf = CollectionFontsConf();
  EXPECT_EXIT(
      {
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        StartDefaultFontSearch();
        const Font* font = DefaultFont();
        std::fprintf(stderr, "%s\n", font != nullptr ? font->FamilyName().c_str() : "no font");
        FinishDefaultFontSearch();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^DejaVu Sans Mono\n$");
  std::filesystem::remove_all(std::filesystem::path(conf).parent_path());
}

TEST(DefaultFontSearchDeathTest, WithoutAnyFontSaysSoOnceAndGivesNoFont) {
  EXPECT_EXIT(
      {
        test::UseNoFonts();
        StartDefaultFontSearch();
        const bool none = DefaultFont() == nullptr && DefaultFont(2) == nullptr;
        FinishDefaultFontSearch();
        std::exit(none && TextLibraryMappings().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^kestrin: no usable sans-serif font found[^\n]*\n$");
}

// The search ended early, as for a thread that could not start: the process is gone at once and
// its answer is the font's.
TEST(DefaultFontSearchDeathTest, EndedForRoomLeavesNoProcessAndKeepsItsAnswer) {
  EXPECT_EXIT(
      {
        StartDefaultFontSearch();
        const bool ended = EndDefaultFontSearchForRoom() && !HasAChild();
        const bool nothingMoreToEnd = !EndDefaultFontSearchForRoom();
        const Font* font = DefaultFont();
        const bool found = font != nullptr && font->FamilyName() == "DejaVu Sans";
        FinishDefaultFontSearch();
        std::exit(ended && nothingMoreToEnd && found && TextLibraryMappings().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

// A font folder with no cache, and a cache folder no one can make (not even root, in /proc):
// fontconfig cannot keep what it scanned, and says so on stderr.
std::string UncachedFontsConf() {
  const std::string path = testing::TempDir() + "kestrin-uncached-fonts.conf";
  std::ofstream(path) << R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>/proc/kestrin-no-font-cache</cachedir>
</fontconfig>
)";
  return path;
}

void LimitStackTo64KB() {
  const rlimit stack{.rlim_cur = 64 << 10, .rlim_max = RLIM_INFINITY};
  setrlimit(RLIMIT_STACK, &stack);
}

// Whether in the search's process or, with a stack too tight for that, in the start itself, the
// font is found and fontconfig's complaint reaches no one.
TEST(DefaultFontSearchDeathTest, FontconfigSaysNothingWhereverTheSearchRuns) {
  const std::string conf = UncachedFontsConf();
  for (const bool tightStack : {false, true}) {
    SCOPED_TRACE(tightStack ? "searched in the start" : "searched in a process of its own");
    EXPECT_EXIT(
        {
          setenv("FONTCONFIG_FILE", conf.c_str(), 1);
          if (tightStack) LimitStackTo64KB();
          StartDefaultFontSearch();
          const bool found = DefaultFont() != nullptr;
          FinishDefaultFontSearch();
          std::exit(found ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
  }
}

}  // namespace
}  // namespace kestrin
