// One scan of who uses memory, as the program's scanning thread makes it: /proc and the cgroup
// tree of this machine, or BENCH_PROC_ROOT's tree.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "platform/system/MemoryUsersScanner.h"

namespace {

void BM_MemoryUsersScan(benchmark::State& state) {
  kestrin::MemoryUsersRoots roots = kestrin::MemoryUsersRoots::OfThisUser();
  if (const char* proc = std::getenv("BENCH_PROC_ROOT")) roots.proc = proc;
  kestrin::MemoryUsersScanner scanner(roots);
  memory_users users;
  for (auto _ : state) {
    const bool complete =
        scanner.Scan(users, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    benchmark::DoNotOptimize(complete);
  }
  state.counters["entries"] = double(scanner.EntriesRead());
}
BENCHMARK(BM_MemoryUsersScan)->Unit(benchmark::kMicrosecond);

}  // namespace
