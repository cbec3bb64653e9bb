// The program users run carries none of the code that exists only for the tests: the headless
// display, the stepping of window loops, injected input, the fake system information.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SymbolsOf(const std::string& program) {
  const std::string command = "nm -C '" + program + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> symbols;
  if (pipe == nullptr) return symbols;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) symbols.emplace_back(line);
  return symbols;
}

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

TEST(ShippedProgram, HoldsNoTestOnlyCode) {
  const std::vector<std::string> symbols = SymbolsOf(KESTRIN_PROGRAM);
  bool sawTheView = false;
  for (const std::string& symbol : symbols) {
    if (symbol.find("KestrinView::Pulse") != std::string::npos) sawTheView = true;
  }
  ASSERT_TRUE(sawTheView) << "nm read no symbols of " << KESTRIN_PROGRAM;

  const char* const testOnly[] = {"headless",
                                  "windowstepper",
                                  "stepturns",
                                  "inject",
                                  "syncwithdisplay",
                                  "drainall",
                                  "allowx11sharedmemory",
                                  "lastx11windowusessharedmemory",
                                  "unflatten",
                                  "systeminfosource",
                                  "fakesysteminfo"};
  for (const std::string& symbol : symbols) {
    const std::string lowered = Lowered(symbol);
    for (const char* name : testOnly) {
      EXPECT_EQ(lowered.find(name), std::string::npos) << "test-only code shipped: " << symbol;
    }
  }
}

}  // namespace
