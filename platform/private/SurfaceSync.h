#pragma once
// What the tests' stepping of a window needs of a real display beyond the contract: to wait
// until the display has carried out everything asked of it so far. The surfaces of real
// displays offer it beside DisplaySurface; the program itself never waits for a display.

namespace kestrin {

class SurfaceSync {
 public:
  virtual void Sync() = 0;

 protected:
  ~SurfaceSync() = default;
};

}  // namespace kestrin
