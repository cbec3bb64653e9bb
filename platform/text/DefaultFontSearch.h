#pragma once
// The kit's font found on a thread of its own while the program does something else (connects
// to its display): fontconfig reads its whole configuration to find it, some milliseconds of a
// start-up that would otherwise wait for them before the window could be made. Once the display
// tells its scale, the same thread opens the font at that size. Whoever asks for the font
// meanwhile waits for the thread, as it would have waited for the search itself.

#include <pthread.h>

#include <future>

#include "platform/SupportDefs.h"

namespace kestrin {

class DefaultFontSearch {
 public:
  // Starts the search; where no thread can be had, the font is found when first asked for.
  DefaultFontSearch();
  // Waits for the search to end, so that nothing it uses goes away under it.
  ~DefaultFontSearch();

  DefaultFontSearch(const DefaultFontSearch&) = delete;
  DefaultFontSearch& operator=(const DefaultFontSearch&) = delete;

  // The display's scale: the font is opened at that size once it is found. Once; a search
  // that is told none opens nothing.
  void OpenAt(int32 scale);
  // Waits for the thread to end (once; the destructor then has nothing left to wait for).
  void Finish();

 private:
  static void* Search(void* self);

  std::promise<int32> scale_;
  std::future<int32> scaleToOpen_ = scale_.get_future();
  bool scaleTold_ = false;
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace kestrin
