#include "platform/text/DefaultFontSearch.h"

#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/text/QuietStderr.h"

namespace kestrin {

// Written by the child, then `told` is posted; read by the parent once it was.
struct DefaultFontSearch::Answer {
  sem_t told;
  bool found;
  int32 faceIndex;
  uint32 pathBytes;
  char path[8192 - sizeof(sem_t) - 16];
};

namespace {

// How long the parent waits for the answer before it looks whether the child is still there.
constexpr long kLookEveryNanoseconds = 5'000'000;

timespec SoonAfterNow() {
  timespec at{};
  clock_gettime(CLOCK_REALTIME, &at);
  at.tv_nsec += kLookEveryNanoseconds;
  if (at.tv_nsec >= 1'000'000'000) {
    at.tv_nsec -= 1'000'000'000;
    ++at.tv_sec;
  }
  return at;
}

}  // namespace

DefaultFontSearch::DefaultFontSearch(const char* family) {
  void* shared =
      mmap(nullptr, sizeof(Answer), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  answer_ = static_cast<Answer*>(shared);
  if (sem_init(&answer_->told, 1, 0) == 0) {
    child_ = fork();
    if (child_ == 0) {
      // The child only asks fontconfig: all it could say on stderr is fontconfig's own.
      const QuietStderr quiet;
      FindFontFile(family,
                   [answer = answer_](std::optional<FontLocation> found) { Tell(*answer, found); });
      _exit(1);  // not reached: telling ends the child
    }
  }
  if (child_ > 0) return;
  munmap(answer_, sizeof(Answer));
  answer_ = nullptr;
}

DefaultFontSearch::~DefaultFontSearch() {
  if (answer_ != nullptr) {
    if (!childEnded_) kill(child_, SIGKILL);
    munmap(answer_, sizeof(Answer));
  }
  Reap();
}

// Told while fontconfig is still loaded; the child ends here rather than letting it go, and
// runs nothing of the parent's on the way out (its buffered output, its exit handlers). A path
// too long to tell is told as no answer, so the parent looks for itself.
void DefaultFontSearch::Tell(Answer& answer, const std::optional<FontLocation>& found) {
  if (found && found->path.size() >= sizeof answer.path) _exit(1);
  answer.found = found.has_value();
  if (found) {
    answer.faceIndex = found->faceIndex;
    answer.pathBytes = uint32(found->path.size());
    std::memcpy(answer.path, found->path.data(), found->path.size());
  }
  sem_post(&answer.told);
  _exit(0);
}

// The answer, or the child's end without one.
bool DefaultFontSearch::WaitForAnswer() {
  for (;;) {
    const timespec at = SoonAfterNow();
    if (sem_timedwait(&answer_->told, &at) == 0) return true;
    if (errno != ETIMEDOUT && errno != EINTR) return false;
    if (!childEnded_ && waitpid(child_, nullptr, WNOHANG) == child_) childEnded_ = true;
    // Told just before it ended, or never.
    if (childEnded_) return sem_trywait(&answer_->told) == 0;
  }
}

std::optional<std::optional<FontLocation>> DefaultFontSearch::Take() {
  if (answer_ == nullptr) return std::nullopt;
  std::optional<std::optional<FontLocation>> taken;
  if (WaitForAnswer()) {
    taken.emplace();
    if (answer_->found) {
      *taken = FontLocation{std::string(answer_->path, answer_->pathBytes), answer_->faceIndex};
    }
  }
  if (!taken && !childEnded_) kill(child_, SIGKILL);
  munmap(answer_, sizeof(Answer));
  answer_ = nullptr;
  return taken;
}

void DefaultFontSearch::Reap() {
  if (child_ <= 0 || childEnded_) return;
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {}
  childEnded_ = true;
}

}  // namespace kestrin
