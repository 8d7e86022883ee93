// The processors the process may run on (its affinity mask), for sizing a library's threads:
// a viewer pinned to two cores gains nothing from a pool sized for the machine.
#pragma once

#include <sched.h>

#include <thread>

namespace codec {

inline int AllowedCores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : int(std::thread::hardware_concurrency());
  return n > 0 ? n : 1;
}

}  // namespace codec
