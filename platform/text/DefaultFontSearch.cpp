#include "platform/text/DefaultFontSearch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "platform/text/DefaultFont.h"

namespace kestrin {

// fontconfig parses its configuration with deep recursion: a stack of the size the font's other
// searches get, whatever the limit of this process. The stack is ours, not one of the thread
// library's (which keeps the stacks of ended threads for new ones), so that the pages the
// recursion touched are given back once the search has ended. Its lowest page is a guard.
DefaultFontSearch::DefaultFontSearch() {
  void* stack = mmap(nullptr, kDefaultFontSearchStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return;
  stack_ = stack;
  const auto page = size_t(sysconf(_SC_PAGESIZE));
  mprotect(stack_, page, PROT_NONE);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstack(&attributes, stack_, kDefaultFontSearchStackBytes) == 0) {
      running_ = pthread_create(&thread_, &attributes, &DefaultFontSearch::Search, this) == 0;
    }
    pthread_attr_destroy(&attributes);
  }
  if (!running_) ReleaseStack();
}

void DefaultFontSearch::ReleaseStack() {
  if (stack_ == nullptr) return;
  munmap(stack_, kDefaultFontSearchStackBytes);
  stack_ = nullptr;
}

DefaultFontSearch::~DefaultFontSearch() { Finish(); }

void* DefaultFontSearch::Search(void* self) {
  auto& search = *static_cast<DefaultFontSearch*>(self);
  FindDefaultFont();
  if (const int32 scale = search.scaleToOpen_.get(); scale > 0) DefaultFont(scale);
  return nullptr;
}

void DefaultFontSearch::OpenAt(int32 scale) {
  if (std::exchange(scaleTold_, true)) return;
  scale_.set_value(scale);
}

void DefaultFontSearch::Finish() {
  OpenAt(0);
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
  ReleaseStack();
}

}  // namespace kestrin
