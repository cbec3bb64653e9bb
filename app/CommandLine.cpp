#include "app/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "app/KestrinVersion.h"

namespace {

constexpr const char kUsage[] =
    "Usage: kestrin [--help | --version]\n"
    "\n"
    "Shows how much of the machine's physical memory is in use, as a graph of the\n"
    "last minute in a window titled \"Kestrin\"; point at the graph to read a moment\n"
    "of it. To open the colour settings, right-click or double-click the window, or\n"
    "run kestrin again while it runs (that second start opens nothing itself). The\n"
    "colours are kept in $XDG_CONFIG_HOME/kestrin/colors (~/.config/kestrin/colors).\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  DISPLAY          the X display to open\n"
    "  WAYLAND_DISPLAY  the Wayland display, used before DISPLAY where it answers\n"
    "  KESTRIN_BACKEND  x11 or wayland: use that one only\n"
    "  KESTRIN_SCALE    the scale factor, 1 to 4, before the desktop's setting\n"
    "  XDG_CONFIG_HOME  where the colours are kept (else ~/.config)\n"
    "  XDG_RUNTIME_DIR  where the running instance listens for a second start\n"
    "                   (without it, a private /tmp/kestrin-UID)\n"
    "  XDG_ACTIVATION_TOKEN  set by a launcher on Wayland: the window it starts or\n"
    "                   opens comes to the front\n";

// Writes the answer and makes sure it arrived: `kestrin --version > /dev/full` must not claim
// success.
int Answer(std::FILE* out, std::FILE* err, const std::string& text) {
  std::fputs(text.c_str(), out);
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "kestrin: write error: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// An argument as the one-line error quotes it: control characters, which could break the line or
// the terminal, written as escapes.
std::string PrintableArgument(const std::string& argument) {
  std::string printable;
  for (const unsigned char c : argument) {
    if (c == '\n') {
      printable += "\\n";
    } else if (c == '\t') {
      printable += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      printable += escape;
    } else {
      printable += static_cast<char>(c);
    }
  }
  return printable;
}

}  // namespace

std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::FILE* out,
                                     std::FILE* err) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument != "--help" && argument != "--version") {
      std::fprintf(err, "kestrin: unrecognized argument '%s'; see kestrin --help\n",
                   PrintableArgument(argv[i]).c_str());
      return 2;
    }
  }
  if (argc < 2) return std::nullopt;
  if (std::string_view(argv[1]) == "--help") return Answer(out, err, kUsage);
  return Answer(out, err, std::string("kestrin ") + kKestrinVersion + "\n");
}
