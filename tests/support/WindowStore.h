#pragma once
// A window's backing store as rows of pixels, read with the window locked: what the tests
// compare the screen against.

#include <vector>

#include "platform/Window.h"
#include "platform/testing/WindowStepper.h"
#include "platform/private/DisplayBackend.h"
#include "platform/private/WindowThread.h"

namespace kestrin::test {

inline std::vector<uint32> StoreOf(BWindow* window) {
  window->Lock();
  const PixelStore store = kestrin::WindowStepper(*window).UnturnedStore();
  std::vector<uint32> pixels;
  for (int y = 0; y < store.height; ++y) {
    pixels.insert(pixels.end(), store.Row(y), store.Row(y) + store.width);
  }
  window->Unlock();
  return pixels;
}

}  // namespace kestrin::test
