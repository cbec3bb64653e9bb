/*
 * Loads a library with dlopen(), looks names up with dlsym() and unloads it when the owning handle
 * goes.
 */
#include "platform/text/SharedLibrary.h"

#include <dlfcn.h>

namespace kestrin {

std::optional<SharedLibrary> SharedLibrary::Open(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  return SharedLibrary(handle);
}

// Not run for a moved-from object, whose handle is null.
void SharedLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

void* SharedLibrary::Symbol(const char* name) const { return dlsym(handle_.get(), name); }

}  // namespace kestrin
