#include "platform/text/DefaultFont.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/text/FontFile.h"

namespace kestrin {
namespace {

// Finding the font parses fontconfig's whole configuration: done once, whatever the sizes.
const std::optional<FontLocation>& DefaultFontLocation() {
  static const std::optional<FontLocation> location = [] {
    std::optional<FontLocation> found = FindFontFile(kDefaultFontFamily);
    // What fontconfig freed would otherwise stay resident in the heap for the program's life.
    malloc_trim(0);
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

// fontconfig parses its configuration with deep recursion; the stack a tight limit leaves the
// thread that asks (ulimit -s 64) would overflow.
constexpr rlim_t kFontStackBytes = rlim_t(1) << 20;

bool StackLimitIsTight() {
  rlimit limit{};
  return getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         limit.rlim_cur < kFontStackBytes;
}

// The font is opened on a thread with a stack of its own when this one's may be too small;
// where no thread can be had, here after all.
std::unique_ptr<Font> OpenDefaultFontWithRoom(int32 scale) {
  if (!StackLimitIsTight()) return OpenDefaultFont(scale);
  struct Request {
    int32 scale;
    std::unique_ptr<Font> font;
  } request{scale, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kFontStackBytes);
  pthread_t opener;
  const auto open = [](void* argument) -> void* {
    auto* request = static_cast<Request*>(argument);
    request->font = OpenDefaultFont(request->scale);
    return nullptr;
  };
  const bool started = pthread_create(&opener, &attributes, open, &request) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return OpenDefaultFont(scale);
  pthread_join(opener, nullptr);
  return std::move(request.font);
}

}  // namespace

const Font* DefaultFont(int32 scale) {
  struct Opened {
    std::once_flag once;
    std::unique_ptr<Font> font;
  };
  static std::array<Opened, kMaxFontScale> fonts;
  Opened& opened = fonts[size_t(std::clamp(scale, 1, kMaxFontScale) - 1)];
  std::call_once(opened.once, [&opened, scale] {
    opened.font = OpenDefaultFontWithRoom(std::clamp(scale, 1, kMaxFontScale));
  });
  return opened.font.get();
}

}  // namespace kestrin
