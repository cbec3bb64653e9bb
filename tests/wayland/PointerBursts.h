#pragma once
// Bursts of pointer moves across a window's top and bottom edges, as a fast hand makes them:
// each burst one sweep from above the window to below it (or back up), drifting sideways over
// it, every move an event of its own, then a pause before the next. Each burst enters the window
// (and its title bar) at one edge and leaves it at the other, with a run of motion over it between.
//
//   PlayPointerBursts({.x = 0, .y = 40, .width = 638, .height = 128}, {640, 480},
//                     [&](int x, int y) { pointer.MoveWithin(x, y); }, [&] { pointer.Sync(); });

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace kestrin::test {

struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Bounds {
  int width = 0;
  int height = 0;
};

struct BurstPlan {
  int bursts = 80;
  int movesEach = 200;
  // How far above and below the window a sweep turns: past a title bar and a shadow.
  int beyond = 60;
  // Between bursts: the pacing of a hand, which also lets the compositor pass each burst on
  // before the next piles onto it.
  std::chrono::milliseconds pause{20};
};

// `window` and `output` in the pointer's own coordinates; `move` sends one move, `endBurst`
// returns once the compositor has all of a burst's moves.
inline void PlayPointerBursts(const Area& window, const Bounds& output,
                              const std::function<void(int, int)>& move,
                              const std::function<void()>& endBurst, const BurstPlan& plan = {}) {
  const int top = std::max(window.y - plan.beyond, 0);
  const int bottom = std::min(window.y + window.height + plan.beyond, output.height - 1);
  const int left = window.x + window.width / 4;
  const int across = window.width / 2;
  for (int burst = 0; burst < plan.bursts; ++burst) {
    const bool down = burst % 2 == 0;
    for (int step = 0; step < plan.movesEach; ++step) {
      const int travelled = (bottom - top) * step / (plan.movesEach - 1);
      move(left + across * step / plan.movesEach, down ? top + travelled : bottom - travelled);
    }
    endBurst();
    std::this_thread::sleep_for(plan.pause);
  }
}

}  // namespace kestrin::test
