#pragma once
// The program takes no arguments, but answers --help and --version as a command is expected to,
// and refuses anything else. All of it happens before a display is opened or a running instance
// is looked for, so none of these starts can open or disturb a window.

#include <cstdio>
#include <optional>

// What main() does with its arguments: nullopt to start as usual, otherwise the exit status to end
// with at once: 2 when any argument is not one it knows (the first such one is named), else 0
// after answering the first of --help and --version, or 1 when that answer cannot be written.
std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::FILE* out,
                                     std::FILE* err);
