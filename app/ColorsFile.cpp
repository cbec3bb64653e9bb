#include "app/ColorsFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/posix/RetryOnInterrupt.h"
#include "platform/posix/UniqueFd.h"

namespace {

constexpr std::string_view kFolder = "kestrin";
constexpr std::string_view kFileName = "colors";
// A save's temporary file: this prefix and mkostemp's six letters or digits.
constexpr std::string_view kTemporaryPrefix = ".colors-";
constexpr size_t kTemporaryLetters = 6;
// Editors that save UTF-8 may start the file with it; it is no part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool IsText(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB", either case.
bool ParseColor(std::string_view text, rgb_color& color) {
  if (text.size() != 7 || text[0] != '#') return false;
  uint8 channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = HexDigit(text[size_t(1 + 2 * i)]);
    const int low = HexDigit(text[size_t(2 + 2 * i)]);
    if (high < 0 || low < 0) return false;
    channels[i] = static_cast<uint8>(high * 16 + low);
  }
  color = rgb_color{channels[0], channels[1], channels[2], 255};
  return true;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written =
        kestrin::RetryOnInterrupt([&] { return ::write(fd, text.data(), text.size()); });
    if (written <= 0) return false;
    text.remove_prefix(size_t(written));
  }
  return true;
}

std::string FileText(const ColorsFile::Colors& colors) {
  std::string text = "# Kestrin's colours. Delete this file for the default colours.\n";
  for (size_t slot = 0; slot < colors.size(); ++slot) {
    char line[64];
    std::snprintf(line, sizeof line, "%s = #%02X%02X%02X\n", ColorsFile::kNames[slot],
                  colors[slot].red, colors[slot].green, colors[slot].blue);
    text += line;
  }
  return text;
}

// The folder and whichever of its parents are missing, each new one private to the user as the
// base directory rules ask (a fresh XDG_CONFIG_HOME may lack several); folders that exist keep
// their mode.
bool MakeFolders(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  if (!MakeFolders(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryLetters ||
      !name.starts_with(kTemporaryPrefix)) {
    return false;
  }
  for (const char c : name.substr(kTemporaryPrefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The temporary files an earlier save left when it was killed before its rename. Only regular
// files of ours by that pattern go; a link is never followed, and anything else stays as it is.
// The caller holds the folder's exclusive lock, so no save is between its temporary and rename.
void RemoveStaleTemporaries(int folder) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listed), ::closedir);
  if (entries == nullptr) {
    ::close(listed);
    return;
  }
  while (const dirent* entry = ::readdir(entries.get())) {
    if (!IsTemporaryName(entry->d_name)) continue;
    struct stat status {};
    if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
      ::unlinkat(folder, entry->d_name, 0);
    }
  }
}

// UTF-8's encoding of the C1 controls, U+0080 to U+009F, which some terminals obey.
bool IsEncodedC1Control(std::string_view text, size_t at) {
  return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80;
}

// A path as the messages show it: whatever it holds (a folder's name may hold anything but '/'
// and NUL), a message stays one line and never sends the terminal a control. Control bytes, DEL
// and the C1 controls are written as \xNN; everything else as it is.
std::string Printable(std::string_view text) {
  std::string printable;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool control = byte < 0x20 || byte == 0x7F;
    const bool c1 = IsEncodedC1Control(text, at);
    if (!control && !c1) {
      printable += text[at];
      continue;
    }
    const size_t length = c1 ? 2 : 1;
    for (size_t i = 0; i < length; ++i) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at + i]));
      printable += escape;
    }
    at += length - 1;
  }
  return printable;
}

}  // namespace

std::string ColorsFile::DefaultPath() {
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    base = config;
  } else if (const std::string home = HomeDirectory(); !home.empty()) {
    base = home + "/.config";
  } else {
    return {};
  }
  return base + "/" + std::string(kFolder) + "/" + std::string(kFileName);
}

ColorsFile::ColorsFile(std::string path, std::FILE* complaints)
    : path_(std::move(path)), shownPath_(Printable(path_)), complaints_(complaints) {}

void ColorsFile::Complain(const char* format, ...) {
  ++complaintsToldOrHeld_;
  if (complaints_ == nullptr || complaintsToldOrHeld_ > kMaxComplaints) return;
  std::fprintf(complaints_, "%s: ", program_invocation_short_name);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(complaints_, format, arguments);
  va_end(arguments);
  std::fputc('\n', complaints_);
}

ColorsFile::Colors ColorsFile::Read(const Colors& defaults) {
  Colors colors = defaults;
  if (path_.empty()) return colors;
  complaintsToldOrHeld_ = 0;
  // Non-blocking, so a FIFO in the file's place cannot hold the start; only a regular file is
  // read, and only its first kMaxBytes.
  kestrin::UniqueFd file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.Get() < 0) {
    if (errno != ENOENT) {
      Complain("%s: cannot be read (%s); the default colours are used", shownPath_.c_str(),
               std::strerror(errno));
    }
    return colors;
  }
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    Complain("%s: not a regular file; the default colours are used", shownPath_.c_str());
    return colors;
  }
  char buffer[kMaxBytes + 1];
  size_t length = 0;
  while (length < sizeof buffer) {
    const ssize_t got = kestrin::RetryOnInterrupt(
        [&] { return ::read(file.Get(), buffer + length, sizeof buffer - length); });
    if (got < 0) {
      Complain("%s: cannot be read (%s); the default colours are used", shownPath_.c_str(),
               std::strerror(errno));
      return colors;
    }
    if (got == 0) break;
    length += size_t(got);
  }
  return ReadText(std::string_view(buffer, length), defaults);
}

ColorsFile::Colors ColorsFile::ReadText(std::string_view text, const Colors& defaults) {
  Colors colors = defaults;
  complaintsToldOrHeld_ = 0;
  const bool cut = text.size() > kMaxBytes;
  if (cut) {
    // The line the limit cuts through is not used: only whole lines are.
    text = text.substr(0, kMaxBytes);
    const size_t lastEnd = text.rfind('\n');
    text = text.substr(0, lastEnd == std::string_view::npos ? 0 : lastEnd + 1);
  }
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ParseLine(line, colors, ++number);
  }
  if (cut) {
    Complain("%s: longer than %zu bytes; the rest is not read", shownPath_.c_str(), kMaxBytes);
  }
  if (complaints_ != nullptr && complaintsToldOrHeld_ > kMaxComplaints) {
    const int untold = complaintsToldOrHeld_ - kMaxComplaints;
    std::fprintf(complaints_, "%s: %s: %d more %s\n", program_invocation_short_name,
                 shownPath_.c_str(), untold, untold == 1 ? "fault" : "faults");
  }
  return colors;
}

// The line's own text is never echoed: it may hold anything, terminal controls included.
bool ColorsFile::ParseLine(std::string_view line, Colors& colors, int number) {
  if (!IsText(line)) {
    Complain("%s:%d: not a line of text; skipped", shownPath_.c_str(), number);
    return false;
  }
  const std::string_view content = Trimmed(line);
  if (content.empty() || content.front() == '#') return true;
  const size_t equals = content.find('=');
  if (equals == std::string_view::npos) {
    Complain("%s:%d: not NAME = #RRGGBB; skipped", shownPath_.c_str(), number);
    return false;
  }
  const std::string_view name = Trimmed(content.substr(0, equals));
  size_t slot = 0;
  while (slot < colors.size() && name != kNames[slot]) ++slot;
  if (slot == colors.size()) {
    Complain(
        "%s:%d: not a colour name (background-top, background-bottom, graph-top or "
        "graph-bottom); skipped",
        shownPath_.c_str(), number);
    return false;
  }
  rgb_color color;
  if (!ParseColor(Trimmed(content.substr(equals + 1)), color)) {
    Complain("%s:%d: not a colour #RRGGBB; skipped", shownPath_.c_str(), number);
    return false;
  }
  colors[slot] = color;
  return true;
}

bool ColorsFile::Write(const Colors& colors) {
  if (path_.empty()) return false;
  const int failure = Replace(FileText(colors));
  if (failure != 0 && !writeFailureTold_ && complaints_ != nullptr) {
    writeFailureTold_ = true;
    std::fprintf(complaints_, "%s: cannot keep the colours in %s (%s)\n",
                 program_invocation_short_name, shownPath_.c_str(), std::strerror(failure));
  }
  return failure == 0;
}

// The file's text replaced whole: 0, or the errno of the step that failed.
//
// Saves lock the folder: each holds it shared from its temporary file to the rename, and a save
// that gets it exclusive first knows every temporary file there is a stale one. A folder that
// cannot be opened or locked (one the user may write but not list, some network file systems)
// is saved in all the same, without the clean-up.
int ColorsFile::Replace(std::string_view text) const {
  const std::string folder = FolderOf(path_);
  if (!MakeFolders(folder)) return errno;
  const kestrin::UniqueFd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.IsValid()) {
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) == 0) RemoveStaleTemporaries(lock.Get());
    kestrin::RetryOnInterrupt([&] { return ::flock(lock.Get(), LOCK_SH); });
  }
  std::string temporary = folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX";
  // mkostemp creates the file with O_CREAT | O_EXCL: never through a link planted in its place.
  kestrin::UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.Get() < 0) return errno;
  int failure = 0;
  if (!WriteAll(file.Get(), text) || ::fsync(file.Get()) != 0) failure = errno != 0 ? errno : EIO;
  if (::close(file.Release()) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path_.c_str()) != 0) failure = errno;
  if (failure != 0) ::unlink(temporary.c_str());
  return failure;
}
