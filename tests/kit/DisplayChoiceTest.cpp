// The choice of display backend: KESTRIN_BACKEND's values, the order the backends are tried in,
// when Wayland is in sight, and the lines that name the backends. No display is needed: the
// table's rows are copied with stand-ins for what would look at or open one.

#include "platform/private/DisplayChoice.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wayland/WaylandDisplay.h"

namespace kestrin {
namespace {

const char* NameOf(const BackendRow* row) { return row != nullptr ? row->name : "(none)"; }

std::vector<std::string> Names(const std::vector<const BackendRow*>& rows) {
  std::vector<std::string> names;
  for (const BackendRow* row : rows) names.push_back(row->name);
  return names;
}

// The backends as they are, but for what `change` puts in their place.
template <typename Change>
std::vector<BackendRow> BackendsWith(Change change) {
  std::vector<BackendRow> rows(Backends().begin(), Backends().end());
  for (BackendRow& row : rows) change(row);
  return rows;
}

TEST(BackendRequest, NamesOnlyTheBackendsExactly) {
  struct Case {
    const char* value;
    const char* forced;
    bool valid;
  };
  const Case cases[] = {
      {nullptr, "(none)", true},     {"", "(none)", true},
      {"x11", "x11", true},          {"wayland", "wayland", true},
      {"X11", "(none)", false},      {"wayland ", "(none)", false},
      {"headless", "(none)", false}, {"x11wayland", "(none)", false},
  };
  for (const Case& c : cases) {
    const BackendRequest request = ParseBackendRequest(c.value);
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    EXPECT_STREQ(NameOf(request.forced), c.forced);
    EXPECT_EQ(request.valid, c.valid);
  }
}

TEST(BackendChoice, WaylandFirstWhenInSightThenX11AndForcedAlone) {
  struct Case {
    const char* backend;
    bool waylandInSight;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {nullptr, true, {"wayland", "x11"}}, {nullptr, false, {"x11"}},
      {"", true, {"wayland", "x11"}},      {"x11", true, {"x11"}},
      {"wayland", false, {"wayland"}},     {"wayland", true, {"wayland"}},
  };
  for (const Case& c : cases) {
    const auto rows = BackendsWith([&](BackendRow& row) {
      if (std::string_view(row.name) != "wayland") return;
      row.inSight = c.waylandInSight ? +[] { return true; } : +[] { return false; };
    });
    EXPECT_EQ(Names(BackendsToTry(ParseBackendRequest(c.backend, rows), rows)), c.tried)
        << (c.backend ? c.backend : "(unset)") << ", Wayland in sight: " << c.waylandInSight;
  }
}

TEST(BackendChoice, WaylandIsInSightThroughItsVariableOrTheDefaultSocket) {
  std::string directory = (std::filesystem::temp_directory_path() / "kestrin-rt-XXXXXX").string();
  ASSERT_NE(mkdtemp(directory.data()), nullptr);
  EXPECT_TRUE(WaylandInSight("wayland-1", nullptr));
  EXPECT_FALSE(WaylandInSight("", nullptr));
  EXPECT_FALSE(WaylandInSight(nullptr, directory.c_str()));
  // A plain file of that name is no compositor's socket.
  std::ofstream(directory + "/wayland-0") << "";
  EXPECT_FALSE(WaylandInSight(nullptr, directory.c_str()));
  std::filesystem::remove(directory + "/wayland-0");
  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = directory + "/wayland-0";
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(WaylandInSight(nullptr, directory.c_str()));
  EXPECT_TRUE(WaylandInSight("", directory.c_str()));
  close(listening);
  std::filesystem::remove_all(directory);
}

std::unique_ptr<DisplayBackend> NoX() { throw std::runtime_error("no X"); }
std::unique_ptr<DisplayBackend> NoCompositor() { throw std::runtime_error("no compositor"); }
std::unique_ptr<DisplayBackend> Opens() { return nullptr; }

const BackendRow* Row(const std::vector<BackendRow>& rows, std::string_view name) {
  for (const BackendRow& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// What OpenFirst throws, or "(opened)".
std::string WhyNotOpened(const std::vector<const BackendRow*>& tried,
                         const std::vector<BackendRow>& rows) {
  try {
    OpenFirst(tried, rows);
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "(opened)";
}

// The lines that name the backends are made from the table, word for word as they always were.
TEST(BackendChoice, SaysWhyNoDisplayOpenedInOneSentenceNamingTheBackends) {
  EXPECT_EQ(BackendNames(), "x11 or wayland");
  const auto rows = BackendsWith(
      [](BackendRow& row) { row.open = std::string_view(row.name) == "x11" ? NoX : NoCompositor; });
  const BackendRow* x11 = Row(rows, "x11");
  const BackendRow* wayland = Row(rows, "wayland");
  EXPECT_EQ(WhyNotOpened({wayland, x11}, rows), "no compositor; nor X11: no X");
  EXPECT_EQ(WhyNotOpened({x11}, rows),
            "no X; no Wayland display either (WAYLAND_DISPLAY is not set)");

  // The first that connects ends the search.
  auto opens = BackendsWith(
      [](BackendRow& row) { row.open = std::string_view(row.name) == "x11" ? NoX : Opens; });
  EXPECT_EQ(WhyNotOpened({Row(opens, "wayland"), Row(opens, "x11")}, opens), "(opened)");
}

}  // namespace
}  // namespace kestrin
