#include "platform/text/DefaultFontSearch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kestrin {

namespace {

// The answer: kFound, the face index, the path's length and the path; or kNotFound alone.
constexpr char kFound = 'F';
constexpr char kNotFound = 'N';

struct FoundHead {
  int32 faceIndex;
  uint32 pathBytes;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= size_t(written);
  }
  return true;
}

bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= size_t(got);
  }
  return true;
}

std::optional<std::optional<FontLocation>> ReadAnswer(int fd) {
  char kind = 0;
  if (!ReadAll(fd, &kind, 1)) return std::nullopt;
  if (kind == kNotFound) return std::optional<FontLocation>();
  FoundHead head{};
  if (kind != kFound || !ReadAll(fd, reinterpret_cast<char*>(&head), sizeof head) ||
      head.pathBytes == 0) {
    return std::nullopt;
  }
  FontLocation location{std::string(head.pathBytes, '\0'), head.faceIndex};
  if (!ReadAll(fd, location.path.data(), head.pathBytes)) return std::nullopt;
  return std::optional<FontLocation>(std::move(location));
}

}  // namespace

DefaultFontSearch::DefaultFontSearch(const char* family) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    FindFontFile(family, [out = ends[1]](std::optional<FontLocation> found) { Tell(out, found); });
  }
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    return;
  }
  child_ = child;
  answer_ = ends[0];
}

DefaultFontSearch::~DefaultFontSearch() {
  if (child_ <= 0) return;
  if (answer_ >= 0) {
    close(answer_);
    kill(child_, SIGKILL);
  }
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {}
}

// Told while fontconfig is still loaded; the child ends here rather than letting it go, and
// runs nothing of the parent's on the way out (its buffered output, its exit handlers).
void DefaultFontSearch::Tell(int out, const std::optional<FontLocation>& found) {
  std::string answer(1, kNotFound);
  if (found) {
    const FoundHead head{found->faceIndex, uint32(found->path.size())};
    answer.assign(1, kFound);
    answer.append(reinterpret_cast<const char*>(&head), sizeof head);
    answer += found->path;
  }
  _exit(WriteAll(out, answer.data(), answer.size()) ? 0 : 1);
}

std::optional<std::optional<FontLocation>> DefaultFontSearch::Take() {
  if (answer_ < 0) return std::nullopt;
  std::optional<std::optional<FontLocation>> answer = ReadAnswer(answer_);
  close(answer_);
  answer_ = -1;
  return answer;
}

}  // namespace kestrin
