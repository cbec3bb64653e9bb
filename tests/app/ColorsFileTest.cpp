// The colours file on a real file system: what a start reads from every kind of file a user or
// an accident leaves there, and how a change is written.

#include "app/ColorsFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/UniqueFd.h"


namespace {

namespace fs = std::filesystem;

using Colors = ColorsFile::Colors;

constexpr Colors kDefaults = {rgb_color{255, 255, 255, 255}, rgb_color{255, 203, 0, 255},
                              rgb_color{51, 102, 153, 255}, rgb_color{0, 0, 0, 255}};
constexpr rgb_color kRed{255, 0, 0, 255};
constexpr rgb_color kTeal{0x12, 0xAB, 0xcd, 255};

bool Same(const Colors& a, const Colors& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

class ColorsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrin-colors-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    path_ = home_ + "/kestrin/colors";
    complaints_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(complaints_);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  void Plant(const std::string& text) {
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_, std::ios::binary) << text;
  }
  Colors Read() {
    ColorsFile file(path_, complaints_);
    return file.Read(kDefaults);
  }
  std::string Complaints() const {
    std::fflush(complaints_);
    std::rewind(complaints_);
    std::string text;
    for (int c; (c = std::fgetc(complaints_)) != EOF;) text += char(c);
    return text;
  }
  int ComplaintLines() const {
    const std::string text = Complaints();
    return int(std::count(text.begin(), text.end(), '\n'));
  }

  std::string home_;
  std::string path_;
  std::FILE* complaints_ = nullptr;
};

TEST_F(ColorsFileTest, NoFileMeansTheDefaultsSilently) {
  EXPECT_TRUE(Same(Read(), kDefaults));
  EXPECT_EQ(Complaints(), "");
}

TEST_F(ColorsFileTest, ReadsWhatItWritesAndWhatAUserWrites) {
  Colors chosen = kDefaults;
  chosen[2] = kRed;
  chosen[0] = kTeal;
  ColorsFile file(path_, complaints_);
  ASSERT_TRUE(file.Write(chosen));
  EXPECT_TRUE(Same(Read(), chosen));
  // Only the file: no temporary one left beside it, and the folder private to the user.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/kestrin"), fs::directory_iterator()), 1);
  struct stat folder {};
  ASSERT_EQ(::stat((home_ + "/kestrin").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // By hand: comments, blank lines, spacing, either case, CRLF, a name given twice (the last
  // one counts), a slot left out (its default).
  Plant(
      "# mine\n\n  graph-top=#ff0000\r\nbackground-top = #12ABcd  \n\t# again\n"
      "graph-top = #FF0000\n");
  EXPECT_TRUE(Same(Read(), chosen));
  EXPECT_EQ(Complaints(), "");
}

TEST_F(ColorsFileTest, EachLineItCannotUseIsSkippedInOneLineNamingFileAndLine) {
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"unknown name", "graph-middle = #FF0000"},
      {"bad colour", "graph-top = #FF00"},
      {"not hex", "graph-top = #GG0000"},
      {"a bad second digit", "graph-top = #FG0000"},
      {"a digit too many", "graph-top = #FF00001"},
      // A comment is still a line of text: a control in it (DEL too) tells of a damaged file.
      {"DEL in a comment", "# mine\x7F"},
      {"no equals", "graph-top #FF0000"},
      {"binary junk", std::string("graph-top = #FF\0\x1b[2J", 19)},
  };
  for (const Case& c : cases) {
    Plant("background-top = #12ABCD\n" + c.line + "\ngraph-bottom = #FF0000\n");
    std::rewind(complaints_);
    ASSERT_EQ(::ftruncate(fileno(complaints_), 0), 0);
    const Colors read = Read();
    EXPECT_EQ(read[0], kTeal) << c.name;
    EXPECT_EQ(read[2], kDefaults[2]) << c.name;
    EXPECT_EQ(read[3], kRed) << c.name;
    const std::string told = Complaints();
    EXPECT_EQ(ComplaintLines(), 1) << c.name << ": " << told;
    EXPECT_NE(told.find(path_ + ":2: "), std::string::npos) << c.name << ": " << told;
    EXPECT_EQ(told.find('\x1b'), std::string::npos) << "the junk was echoed";
  }
}

TEST_F(ColorsFileTest, AtMostThreeFaultsAreToldThenHowManyMore) {
  struct Case {
    const char* faults;
    const char* more;
  };
  const Case cases[] = {
      {"a\nb\nc\nd\n", ": 1 more fault\n"},
      {"a\nb\nc\nd\ne\n", ": 2 more faults\n"},
  };
  for (const Case& c : cases) {
    Plant(std::string(c.faults) + "graph-top = #FF0000\n");
    ASSERT_EQ(::ftruncate(fileno(complaints_), 0), 0);
    std::rewind(complaints_);
    EXPECT_EQ(Read()[2], kRed);
    EXPECT_EQ(ComplaintLines(), 4) << Complaints();
    EXPECT_NE(Complaints().find(path_ + c.more), std::string::npos) << Complaints();
  }
}

TEST_F(ColorsFileTest, AByteOrderMarkIsPassedOverOnlyBeforeTheFirstLine) {
  struct Case {
    const char* name;
    std::string text;
    int complaints;
  };
  const Case cases[] = {
      {"before line 1", "\xEF\xBB\xBFgraph-top = #FF0000\n", 0},
      {"before line 2", "graph-top = #FF0000\n\xEF\xBB\xBFgraph-bottom = #FF0000\n", 1},
  };
  for (const Case& c : cases) {
    Plant(c.text);
    ASSERT_EQ(::ftruncate(fileno(complaints_), 0), 0);
    std::rewind(complaints_);
    const Colors read = Read();
    EXPECT_EQ(read[2], kRed) << c.name;
    EXPECT_EQ(read[3], kDefaults[3]) << c.name;
    EXPECT_EQ(ComplaintLines(), c.complaints) << c.name << ": " << Complaints();
  }
}

TEST_F(ColorsFileTest, AHugeFileIsReadOnlyAsFarAsTheLimitAndFast) {
  std::string text = "graph-top = #FF0000\n";
  text += std::string(10 << 20, '#');
  Plant(text);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Read()[2], kRed);
  RecordProperty("read_microseconds",
                 std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count()));
  EXPECT_EQ(ComplaintLines(), 1) << Complaints();
}

// Only whole lines within the limit are used: a line the limit cuts through could read as a
// colour it does not give ("#FF0000" and then, past the limit, more digits).
TEST_F(ColorsFileTest, ALineTheLimitCutsThroughIsNotUsed) {
  const std::string cut = "graph-top = #FF0000" + std::string(ColorsFile::kMaxBytes, ' ') + "0\n";
  struct Case {
    const char* name;
    std::string text;
    rgb_color graphBottom;
  };
  const Case cases[] = {
      {"the first line", cut, kDefaults[3]},
      {"after a whole line", "graph-bottom = #FF0000\n" + cut, kRed},
  };
  for (const Case& c : cases) {
    Plant(c.text);
    ASSERT_EQ(::ftruncate(fileno(complaints_), 0), 0);
    std::rewind(complaints_);
    const Colors read = Read();
    EXPECT_EQ(read[2], kDefaults[2]) << c.name;
    EXPECT_EQ(read[3], c.graphBottom) << c.name;
    EXPECT_EQ(ComplaintLines(), 1) << c.name << ": " << Complaints();
  }
}

TEST_F(ColorsFileTest, ADirectoryOrAFifoInItsPlaceGivesTheDefaultsInOneLine) {
  for (const bool fifo : {false, true}) {
    std::error_code ignored;
    fs::remove_all(home_ + "/kestrin", ignored);
    fs::create_directories(home_ + "/kestrin");
    if (fifo) {
      ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    } else {
      fs::create_directory(path_);
    }
    ASSERT_EQ(::ftruncate(fileno(complaints_), 0), 0);
    std::rewind(complaints_);
    EXPECT_TRUE(Same(Read(), kDefaults));  // and no hang on the FIFO
    EXPECT_EQ(ComplaintLines(), 1) << Complaints();
    EXPECT_NE(Complaints().find(path_), std::string::npos);
    // Writing over the directory fails, told once however often it is tried.
    if (!fifo) {
      ColorsFile file(path_, complaints_);
      EXPECT_FALSE(file.Write(kDefaults));
      EXPECT_FALSE(file.Write(kDefaults));
      EXPECT_EQ(ComplaintLines(), 2) << Complaints();
      // The failed saves took their temporary files away again.
      EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/kestrin"), fs::directory_iterator()),
                1);
    }
  }
}

TEST_F(ColorsFileTest, AnUnreadableFileGivesTheDefaultsInOneLine) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Plant("graph-top = #FF0000\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
  EXPECT_TRUE(Same(Read(), kDefaults));
  EXPECT_EQ(ComplaintLines(), 1) << Complaints();
}

TEST_F(ColorsFileTest, TheWriteGoesThroughNoLinkPlantedForItsTemporaryFile) {
  // Whatever names lie in the folder, the temporary file is a new one: a link there is neither
  // followed nor written through.
  fs::create_directories(home_ + "/kestrin");
  const std::string target = home_ + "/target";
  std::ofstream(target) << "mine";
  for (const char* name : {".colors-XXXXXX", ".colors-000000", ".colors-aaaaaa"}) {
    fs::create_symlink(target, home_ + "/kestrin/" + name);
  }
  ColorsFile file(path_, complaints_);
  ASSERT_TRUE(file.Write(kDefaults));
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "mine");
  EXPECT_FALSE(fs::is_symlink(path_));
}

// A fresh configuration home (~/.local/etc, say) may lack several folders above the file's.
TEST_F(ColorsFileTest, MissingFoldersAreMadePrivateAndFoldersThatExistKeepTheirMode) {
  const std::string existing = home_ + "/shared";
  ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(existing.c_str(), 0755), 0);
  path_ = existing + "/.local/etc/kestrin/colors";
  ColorsFile file(path_, complaints_);
  ASSERT_TRUE(file.Write(kDefaults)) << Complaints();
  EXPECT_TRUE(Same(Read(), kDefaults));
  EXPECT_EQ(Complaints(), "");
  const auto mode = [](const std::string& folder) {
    struct stat status {};
    EXPECT_EQ(::stat(folder.c_str(), &status), 0) << folder;
    return status.st_mode & 07777;
  };
  EXPECT_EQ(mode(existing), 0755u);
  for (const char* made : {"/.local", "/.local/etc", "/.local/etc/kestrin"}) {
    EXPECT_EQ(mode(existing + made), 0700u) << made;
  }
}

// A save killed between its temporary file and the rename leaves the temporary file behind; the
// next save takes away such files of ours, and nothing else the folder holds.
TEST_F(ColorsFileTest, ASaveRemovesTemporaryFilesAKilledSaveLeftAndNothingElse) {
  const std::string folder = home_ + "/kestrin";
  fs::create_directories(folder);
  const std::string target = home_ + "/target";
  std::ofstream(target) << "mine";
  const auto plantFile = [&](const std::string& name) {
    std::ofstream(folder + "/" + name) << "graph-top = #FF";
  };
  plantFile(".colors-Ab3xZ9");
  plantFile(".colors-000000");
  const std::vector<std::string> kept = {
      ".colors-link00", ".colors-dir000", ".colors-abc", ".colors-abcdefg",
      "colors-abcdef",  ".colors-ab.def", "notes"};
  fs::create_symlink(target, folder + "/.colors-link00");
  fs::create_directory(folder + "/.colors-dir000");
  for (size_t i = 2; i < kept.size(); ++i) plantFile(kept[i]);
  std::vector<std::string> gone = {".colors-Ab3xZ9", ".colors-000000"};
  std::vector<std::string> keptToo = kept;
  if (::geteuid() == 0) {
    plantFile(".colors-theirs");
    ASSERT_EQ(::chown((folder + "/.colors-theirs").c_str(), 12345, 12345), 0);
    keptToo.push_back(".colors-theirs");
  }

  ColorsFile file(path_, complaints_);
  ASSERT_TRUE(file.Write(kDefaults));
  for (const std::string& name : gone) EXPECT_FALSE(fs::exists(folder + "/" + name)) << name;
  for (const std::string& name : keptToo) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder + "/" + name))) << name;
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");

  // Another save between its temporary file and the rename holds the folder: its file stays.
  plantFile(".colors-inuse0");
  {
    const kestrin::UniqueFd otherSave(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(otherSave.Get(), LOCK_SH), 0);
    ASSERT_TRUE(file.Write(kDefaults));
    EXPECT_TRUE(fs::exists(folder + "/.colors-inuse0"));
  }
  ASSERT_TRUE(file.Write(kDefaults));
  EXPECT_FALSE(fs::exists(folder + "/.colors-inuse0"));
  EXPECT_EQ(Complaints(), "");
}

// A folder's name may hold anything but '/' and NUL: terminal controls and line breaks in it
// are shown escaped, so each message stays one line and the terminal is left as it was.
TEST_F(ColorsFileTest, APathsControlBytesAreShownEscapedInEveryMessage) {
  const std::string odd = home_ + "/caf\xC3\xA9\x1b]0;owned\x07\n\x7f\xC2\x9B[2J";
  const std::string shown = home_ + "/caf\xC3\xA9\\x1B]0;owned\\x07\\x0A\\x7F\\xC2\\x9B[2J";
  fs::create_directories(odd);
  path_ = odd + "/kestrin/colors";
  struct Case {
    const char* name;
    std::function<void(ColorsFile&)> provoke;
  };
  const Case cases[] = {
      {"a line it cannot use",
       [&](ColorsFile& file) {
         Plant("nonsense\n");
         file.Read(kDefaults);
       }},
      {"four faults",
       [&](ColorsFile& file) {
         Plant("a\nb\nc\nd\n");
         file.Read(kDefaults);
       }},
      {"a save that fails",
       [&](ColorsFile& file) {
         fs::remove_all(odd + "/kestrin");
         std::ofstream(odd + "/kestrin") << "in the folder's place";
         file.Write(kDefaults);
       }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::ftruncate(fileno(complaints_), 0), 0);
    std::rewind(complaints_);
    ColorsFile file(path_, complaints_);
    c.provoke(file);
    const std::string told = Complaints();
    // Shown escaped by gtest should the test fail.
    const std::string seen = ::testing::PrintToString(told);
    ASSERT_FALSE(told.empty()) << c.name;
    EXPECT_NE(told.find(shown), std::string::npos) << c.name << ": " << seen;
    EXPECT_TRUE(std::ranges::all_of(told,
                                    [](char byte) {
                                      const auto value = static_cast<unsigned char>(byte);
                                      return value == '\n' || (value >= 0x20 && value != 0x7F);
                                    }))
        << c.name << ": " << seen;
    EXPECT_EQ(told.find("\xC2\x9B"), std::string::npos) << c.name << ": " << seen;
  }
}

TEST(ColorsFilePath, FromTheEnvironment) {
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = oldConfig != nullptr ? oldConfig : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  // Without a usable HOME the account's home is taken, never a folder below the current one.
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const std::string accountsFile =
      account->pw_dir[0] == '/' ? std::string(account->pw_dir) + "/.config/kestrin/colors" : "";
  struct Case {
    const char* home;
    const char* config;  // nullptr: unset
    std::string want;
  };
  const Case cases[] = {
      {"/home/someone", "/x/conf", "/x/conf/kestrin/colors"},
      {"/home/someone", nullptr, "/home/someone/.config/kestrin/colors"},
      {"/home/someone", "", "/home/someone/.config/kestrin/colors"},
      {"/home/someone", "relative/conf", "/home/someone/.config/kestrin/colors"},
      {"relative/home", nullptr, accountsFile},
      {"", nullptr, accountsFile},
  };
  for (const Case& c : cases) {
    setenv("HOME", c.home, 1);
    if (c.config != nullptr) {
      setenv("XDG_CONFIG_HOME", c.config, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(ColorsFile::DefaultPath(), c.want)
        << "HOME " << c.home << ", XDG_CONFIG_HOME " << (c.config ? c.config : "unset");
  }
  if (oldConfig != nullptr) {
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  if (oldHome != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

// A path of a file name alone (nothing in the program makes one, but the class takes any path)
// is saved in the current folder.
TEST_F(ColorsFileTest, APathWithoutAFolderIsSavedInTheCurrentOne) {
  const fs::path before = fs::current_path();
  fs::create_directories(home_ + "/here");
  fs::current_path(home_ + "/here");
  ColorsFile file("colors", complaints_);
  const bool written = file.Write(kDefaults);
  fs::current_path(before);
  EXPECT_TRUE(written) << Complaints();
  EXPECT_TRUE(fs::is_regular_file(home_ + "/here/colors"));
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/here"), fs::directory_iterator()), 1);
}

}  // namespace
