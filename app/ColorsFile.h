#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/InterfaceDefs.h"

// The graph's four colours kept between runs, in a short text file the user may read and edit:
//
//   # Kestrin's colours
//   background-top = #FFFFFF
//   background-bottom = #FFCB00
//   graph-top = #336699
//   graph-bottom = #000000
//
// Blank lines and lines starting with # are comments; a UTF-8 byte-order mark before the first
// line is passed over. Reading never fails: whatever cannot be used is told on the complaints
// stream (one line each, naming the file and the line, at most three and then how many more)
// and the rest is used; a missing file says nothing. Writing
// replaces the file whole or not at all: a temporary file in the same folder, flushed to the
// disk, then renamed over it; temporary files a killed save left behind go at the next save. A
// failed write is told once; the program goes on without it. The path is shown in messages with
// its control bytes escaped.
class ColorsFile {
 public:
  using Colors = std::array<rgb_color, 4>;  // background top, background bottom, graph top, bottom

  static constexpr const char* kNames[4] = {"background-top", "background-bottom", "graph-top",
                                            "graph-bottom"};
  // What is read of a file at most: a colours file is a few lines, and a huge or endless file
  // in its place must not slow the start.
  static constexpr size_t kMaxBytes = 4096;
  static constexpr int kMaxComplaints = 3;

  // $XDG_CONFIG_HOME/kestrin/colors, or ~/.config/kestrin/colors when the variable is unset,
  // empty or not an absolute path (as the base directory rules say). Empty when there is no
  // home to put it in.
  static std::string DefaultPath();

  // complaints: where faults are told (stderr for the program), nullptr to keep quiet.
  explicit ColorsFile(std::string path, std::FILE* complaints = stderr);

  const std::string& Path() const { return path_; }
  // The colours the file gives, each slot it does not give taken from `defaults`.
  Colors Read(const Colors& defaults);
  // The colours a file's content gives (as Read() takes it: only the whole lines in its first
  // kMaxBytes), with the same complaints.
  Colors ReadText(std::string_view text, const Colors& defaults);
  // Whether the colours are now in the file. The folders are made as needed (private to the
  // user, as configuration folders are).
  bool Write(const Colors& colors);

 private:
  void Complain(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool ParseLine(std::string_view line, Colors& colors, int number);
  int Replace(std::string_view text) const;

  std::string path_;
  std::string shownPath_;  // path_ as messages show it: no control reaches the terminal
  std::FILE* complaints_;
  int complaintsToldOrHeld_ = 0;
  bool writeFailureTold_ = false;
};
