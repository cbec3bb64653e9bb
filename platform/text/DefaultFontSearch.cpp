#include "platform/text/DefaultFontSearch.h"

#include "platform/text/DefaultFont.h"

namespace kestrin {

DefaultFontSearch::DefaultFontSearch() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  // fontconfig parses its configuration with deep recursion: a stack of the size the font's
  // other searches get, whatever the limit of this process.
  pthread_attr_setstacksize(&attributes, kDefaultFontSearchStackBytes);
  const auto search = [](void*) -> void* {
    FindDefaultFont();
    return nullptr;
  };
  running_ = pthread_create(&thread_, &attributes, search, nullptr) == 0;
  pthread_attr_destroy(&attributes);
}

DefaultFontSearch::~DefaultFontSearch() { Finish(); }

void DefaultFontSearch::Finish() {
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
}

}  // namespace kestrin
