#include "platform/text/DefaultFont.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/text/DefaultFontSearch.h"
#include "platform/text/FontFile.h"
#include "platform/text/FreeTypeLibrary.h"
#include "platform/text/QuietStderr.h"
#include "platform/text/SharedLibrary.h"

namespace kestrin {
namespace {

// fontconfig parses its configuration with deep recursion; the stack a tight limit leaves the
// thread that asks (ulimit -s 64) would overflow.
constexpr rlim_t kFontStackBytes = rlim_t(1) << 20;

bool StackLimitIsTight() {
  rlimit limit{};
  return getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         limit.rlim_cur < kFontStackBytes;
}

// The search started ahead, until the first font takes what it found, with FreeType loaded
// meanwhile so that the font opens without waiting for that too. Destroyed at exit.
struct SearchAhead {
  std::mutex mutex;
  bool started = false;
  // Known before the first font asks: found by the start itself, or taken from the search when
  // its process had to go early.
  std::optional<std::optional<FontLocation>> answer;
  std::unique_ptr<DefaultFontSearch> search;
  std::optional<SharedLibrary> freeType;
};
SearchAhead gAhead;

// What the search ahead answered; empty when there was none, or it gave no answer.
std::optional<std::optional<FontLocation>> TakeAnswer() {
  std::lock_guard lock(gAhead.mutex);
  if (gAhead.answer) return std::exchange(gAhead.answer, std::nullopt);
  if (gAhead.search == nullptr) return std::nullopt;
  return gAhead.search->Take();
}

void LetFreeTypeGo() {
  std::optional<SharedLibrary> unloaded;
  std::lock_guard lock(gAhead.mutex);
  unloaded.swap(gAhead.freeType);
}

// Work that may ask fontconfig: on a thread with a stack of kFontStackBytes when this one's may be
// too small; where no thread can be had, here after all.
void WithRoomForFontconfig(const std::function<void()>& work) {
  if (!StackLimitIsTight()) return work();
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kFontStackBytes);
  pthread_t worker;
  const auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const bool started =
      pthread_create(&worker, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return work();
  pthread_join(worker, nullptr);
}

std::optional<FontLocation> SearchHere() {
  std::optional<FontLocation> found = FindFontFile(kDefaultFontFamily);
  // What fontconfig freed would otherwise stay resident in the heap for the program's life.
  malloc_trim(0);
  return found;
}

// For the start, while nothing else of the program runs: fontconfig may be kept quiet.
std::optional<FontLocation> SearchHereQuietly() {
  std::optional<FontLocation> found;
  WithRoomForFontconfig([&found] {
    const QuietStderr quiet;
    found = SearchHere();
  });
  return found;
}

// Here only where the start looked for nothing (a display given by the host) or its search
// ended without an answer. Windows may be running by now, so stderr is left as it is: quieting
// it would swallow their lines too.
std::optional<FontLocation> Search() {
  if (std::optional<std::optional<FontLocation>> answer = TakeAnswer()) return *answer;
  return SearchHere();
}

// Finding the font parses fontconfig's whole configuration: done once, whatever the sizes.
const std::optional<FontLocation>& DefaultFontLocation() {
  static const std::optional<FontLocation> location = [] {
    std::optional<FontLocation> found = Search();
    if (!found) {
      std::fprintf(stderr, "kestrin: no usable %s font found; text will not be drawn\n",
                   kDefaultFontFamily);
    }
    return found;
  }();
  return location;
}

std::unique_ptr<Font> OpenDefaultFont(int32 scale) {
  const std::optional<FontLocation>& location = DefaultFontLocation();
  if (!location) return nullptr;
  return Font::Open(location->path, location->faceIndex, kDefaultFontPixelSize * scale);
}

}  // namespace

void StartDefaultFontSearch() {
  std::lock_guard lock(gAhead.mutex);
  if (gAhead.started) return;
  gAhead.started = true;
  // The child searches on a stack the size of this thread's, which fontconfig may outgrow.
  if (!StackLimitIsTight()) {
    auto search = std::make_unique<DefaultFontSearch>(kDefaultFontFamily);
    if (search->Started()) {
      gAhead.search = std::move(search);
      gAhead.freeType = SharedLibrary::Open(kFreeTypeSoname);
      return;
    }
  }
  // Here and now rather than by the first font, which comes once windows run.
  gAhead.answer = SearchHereQuietly();
}

bool EndDefaultFontSearchForRoom() {
  std::unique_ptr<DefaultFontSearch> ended;  // reaped once the lock is let go
  std::lock_guard lock(gAhead.mutex);
  if (gAhead.search == nullptr) return false;
  if (std::optional<std::optional<FontLocation>> answer = gAhead.search->Take()) {
    gAhead.answer = std::move(answer);
  }
  ended.swap(gAhead.search);
  return true;
}

void FinishDefaultFontSearch() {
  {
    std::lock_guard lock(gAhead.mutex);
    if (!gAhead.started) return;
  }
  DefaultFontLocation();
  LetFreeTypeGo();
  std::unique_ptr<DefaultFontSearch> ended;
  std::lock_guard lock(gAhead.mutex);
  ended.swap(gAhead.search);
}

const Font* DefaultFont(int32 scale) {
  struct Opened {
    std::once_flag once;
    std::unique_ptr<Font> font;
  };
  static std::array<Opened, kMaxFontScale> fonts;
  Opened& opened = fonts[size_t(std::clamp(scale, 1, kMaxFontScale) - 1)];
  std::call_once(opened.once, [&opened, scale] {
    WithRoomForFontconfig(
        [&opened, scale] { opened.font = OpenDefaultFont(std::clamp(scale, 1, kMaxFontScale)); });
    LetFreeTypeGo();
  });
  return opened.font.get();
}

}  // namespace kestrin
