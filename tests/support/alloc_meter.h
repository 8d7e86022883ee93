// Counts what a piece of code allocates on the heap: the peak of bytes it held at once.
// Link alloc_meter.cpp into the executable. Under a sanitizer the sanitizer's allocator
// hooks count; otherwise the executable takes over malloc and friends from the C library.
#pragma once

#include <cstdint>

namespace allocmeter {

// Counting from zero starts now; allocations made before count as they are freed only if
// they are freed while counting (a small undercount, never an overcount).
void Start();
// Stops counting; the peak of bytes allocated since Start and held at one moment.
uint64_t Stop();

}  // namespace allocmeter
