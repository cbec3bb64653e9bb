// The version is set once, in CMake's project(); what a package or a software centre shows must
// say the same: the AppStream release, the Debian changelog and the manual page. Likewise the
// licence of LICENSE, the AppStream data and the package's copyright file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string SourceFile(const char* path) {
  std::ifstream in(fs::path(KESTRIN_SOURCE_DIR) / path);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first match of the pattern's group in the file, or "" when there is none.
std::string FirstMatch(const char* path, const char* pattern) {
  const std::string text = SourceFile(path);
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return "";
  return match[1];
}

TEST(ReleaseDataTest, EveryVersionIsTheProjectVersion) {
  // The newest release comes first in AppStream data.
  EXPECT_EQ(FirstMatch("data/vnd.quonfel.kestrin.metainfo.xml", R"(<release\s+version="([^"]*)\")"),
            KESTRIN_VERSION);
  // A native package: its version is the program's, with no Debian revision.
  EXPECT_EQ(FirstMatch("debian/changelog", R"(^kestrin \(([^)]*)\))"), KESTRIN_VERSION);
  EXPECT_EQ(FirstMatch("data/kestrin.1", R"(^\.TH KESTRIN 1 "[^"]*" "Kestrin ([^"]*)\")"),
            KESTRIN_VERSION);
}

TEST(ReleaseDataTest, TheReleaseDateIsTheChangelogDate) {
  const std::string date = FirstMatch("data/vnd.quonfel.kestrin.metainfo.xml",
                                      R"(<release\s+version="[^"]*"\s+date="([^"]*)\")");
  const std::string trailer =
      FirstMatch("debian/changelog", R"(\n -- [^\n]*>  \w{3}, (\d{1,2} \w{3} \d{4}) )");
  ASSERT_EQ(date.size(), 10u) << date;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = std::stoi(date.substr(5, 2));
  ASSERT_TRUE(month >= 1 && month <= 12) << date;
  EXPECT_EQ(trailer, std::to_string(std::stoi(date.substr(8, 2))) + " " + kMonths[month - 1] + " " +
                         date.substr(0, 4));
}

TEST(ReleaseDataTest, EveryLicenceIsMitByTheKestrinAuthors) {
  const std::string license = SourceFile("LICENSE");
  EXPECT_TRUE(license.starts_with("MIT License\n")) << license.substr(0, 40);
  EXPECT_NE(license.find("Copyright (c) "), std::string::npos);
  EXPECT_NE(license.find(" The Kestrin authors\n"), std::string::npos);

  EXPECT_EQ(FirstMatch("data/vnd.quonfel.kestrin.metainfo.xml",
                       R"(<project_license>([^<]*)</project_license>)"),
            "MIT");
  // The metadata itself stays under the licence AppStream asks for.
  EXPECT_EQ(FirstMatch("data/vnd.quonfel.kestrin.metainfo.xml",
                       R"(<metadata_license>([^<]*)</metadata_license>)"),
            "CC0-1.0");

  EXPECT_EQ(FirstMatch("debian/copyright", R"(\nFiles: \*\nCopyright: [^\n]*\nLicense: (\S+)\n)"),
            "MIT");
  EXPECT_EQ(FirstMatch("debian/copyright", R"(\nFiles: \*\nCopyright: \d{4} ([^\n]*)\n)"),
            "The Kestrin authors");
  // The permission text of the copyright file is LICENSE's, indented as DEP-5 wants.
  const std::string permission = license.substr(license.find("Permission is hereby granted"));
  std::string indented;
  std::istringstream lines(permission);
  for (std::string line; std::getline(lines, line);)
    indented += line.empty() ? " .\n" : " " + line + "\n";
  EXPECT_NE(SourceFile("debian/copyright").find(indented), std::string::npos)
      << "debian/copyright does not carry LICENSE's text";
}

}  // namespace
