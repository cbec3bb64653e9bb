// Installs the build into a scratch DESTDIR, as a package build would, and checks what a
// desktop needs: the program, a valid desktop entry and AppStream data, the icon, the manual.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) {
  std::string quoted = path.string();
  quoted.insert(quoted.begin(), '\'');
  quoted.push_back('\'');
  return quoted;
}

// The command's exit status; its output goes to the test log.
int ExitStatusOf(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstallTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrin-install-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    destdir_ = pattern;
    ASSERT_EQ(ExitStatusOf("DESTDIR=" + Quoted(destdir_) + " " + Quoted(KESTRIN_CMAKE_COMMAND) +
                           " --install " + Quoted(KESTRIN_BINARY_DIR) + " --prefix /usr"),
              0);
  }
  void TearDown() override { fs::remove_all(destdir_); }

  fs::path Installed(const char* path) const { return destdir_ / "usr" / path; }

  fs::path destdir_;
};

TEST_F(InstallTest, InstallsTheProgramAndEverythingADesktopNeeds) {
  const fs::path program = Installed("bin/kestrin");
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(fs::is_regular_file(Installed("share/icons/hicolor/scalable/apps/kestrin.svg")));
  EXPECT_TRUE(fs::is_regular_file(Installed("share/man/man1/kestrin.1")));

  const fs::path entry = Installed("share/applications/vnd.quonfel.kestrin.desktop");
  ASSERT_TRUE(fs::is_regular_file(entry));
  EXPECT_EQ(ExitStatusOf("desktop-file-validate " + Quoted(entry)), 0);

  const fs::path metainfo = Installed("share/metainfo/vnd.quonfel.kestrin.metainfo.xml");
  ASSERT_TRUE(fs::is_regular_file(metainfo));
  EXPECT_EQ(ExitStatusOf("appstreamcli validate --no-net " + Quoted(metainfo)), 0);
}

}  // namespace
