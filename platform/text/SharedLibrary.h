#pragma once
// A shared library mapped in for as long as the object lives. The text libraries are used only
// for moments (finding the font, rasterising a few glyphs); holding them this way lets their
// code, their dependencies and the font file leave the process in between.

#include <memory>
#include <optional>

namespace kestrin {

class SharedLibrary {
 public:
  // The library by its soname, every symbol bound now and none added to the process's global
  // namespace. nullopt when it cannot be loaded.
  static std::optional<SharedLibrary> Open(const char* soname);

  // Points `function` at the library's symbol `name`; false (and nullptr) when it has none.
  template <typename Function>
  bool Resolve(const char* name, Function*& function) const {
    void* symbol = Symbol(name);
    function = reinterpret_cast<Function*>(symbol);
    return symbol != nullptr;
  }

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* Symbol(const char* name) const;

  std::unique_ptr<void, Closer> handle_;
};

// Deleter for an object that a loaded library made, calling the library's own function for it.
template <typename Pointer, typename Release>
struct ReleaseWith {
  Release release = nullptr;
  void operator()(Pointer object) const { release(object); }
};

}  // namespace kestrin
