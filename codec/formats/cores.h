// How many threads a decoder may usefully run: the processors this process may run on (its
// affinity mask, as taskset or a container sets it), which may be far fewer than the machine's.
// A viewer pinned to two cores gains nothing from a pool sized for the machine.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace codec {

inline unsigned UsableCores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  unsigned n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? unsigned(CPU_COUNT(&cpus))
                                                             : std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

inline int AllowedCores() { return int(UsableCores()); }

// Runs part(from, to) over [0, count) in as many slices as cores are allowed (up to 8), the
// first on the calling thread; a job under a megapixel of work stays on the calling thread.
template <typename Part>
void OnCores(int count, uint64_t pels, Part part) {
  const int threads = pels >= (uint64_t(1) << 20) ? std::min(AllowedCores(), 8) : 1;
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i)
    pool.emplace_back(part, int(int64_t(count) * i / threads), int(int64_t(count) * (i + 1) / threads));
  part(0, int(int64_t(count) / threads));
  for (std::thread &t : pool) t.join();
}

}  // namespace codec
