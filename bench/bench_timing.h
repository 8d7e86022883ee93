// Best-of-N wall time of one call, for the ratio lines the benchmark programs print after
// Google Benchmark's own table.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

inline double BestMs(const std::function<void()> &f, int runs = 15) {
  f();  // warm caches and page in buffers outside the timings
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}
