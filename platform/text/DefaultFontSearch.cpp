#include "platform/text/DefaultFontSearch.h"

#include <utility>

#include "platform/text/DefaultFont.h"

namespace kestrin {

DefaultFontSearch::DefaultFontSearch() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  // fontconfig parses its configuration with deep recursion: a stack of the size the font's
  // other searches get, whatever the limit of this process.
  pthread_attr_setstacksize(&attributes, kDefaultFontSearchStackBytes);
  running_ = pthread_create(&thread_, &attributes, &DefaultFontSearch::Search, this) == 0;
  pthread_attr_destroy(&attributes);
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
}

}  // namespace kestrin
