// How many threads a decoder may usefully run: the processors this process may run on (its
// affinity mask, as taskset or a container sets it), which may be far fewer than the machine's.
#pragma once

#include <sched.h>

#include <thread>

namespace codec {

inline unsigned UsableCores() {
  cpu_set_t cpus;
  unsigned n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? unsigned(CPU_COUNT(&cpus))
                                                             : std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace codec
