#pragma once
// The kit's font found on a thread of its own while the program does something else (connects
// to its display): fontconfig reads its whole configuration to find it, some milliseconds of a
// start-up that would otherwise wait for them before the window could be made. Whoever asks for
// the font meanwhile waits for the search to end, as it would have waited for the search itself.

#include <pthread.h>

namespace kestrin {

class DefaultFontSearch {
 public:
  // Starts the search; where no thread can be had, the font is found when first asked for.
  DefaultFontSearch();
  // Waits for the search to end, so that nothing it uses goes away under it.
  ~DefaultFontSearch();

  DefaultFontSearch(const DefaultFontSearch&) = delete;
  DefaultFontSearch& operator=(const DefaultFontSearch&) = delete;

  // Waits for the search to end (once; the destructor then has nothing left to wait for).
  void Finish();

 private:
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace kestrin
