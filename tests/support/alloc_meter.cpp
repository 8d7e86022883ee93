/*
 * Keeps a running total of heap bytes, and its peak, while counting is switched on. Sanitizer
 * hooks or the malloc family defined here feed Add and Sub, whichever the build selects. The
 * totals are shared atomics, so all threads count together. A measurement is Start, the code to
 * measure, then Stop.
 */
#include "alloc_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ALLOC_METER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ALLOC_METER_SANITIZED 1
#endif

namespace {

std::atomic<bool> counting{false};
// Signed, because freeing blocks from before Start can take it below zero: free 100 bytes,
// allocate 60, and live is -40 while peak stays 0.
std::atomic<int64_t> live{0};
std::atomic<int64_t> peak{0};

void Add(size_t n) {
  if (!counting.load(std::memory_order_relaxed)) return;
  int64_t now = live.fetch_add(int64_t(n), std::memory_order_relaxed) + int64_t(n);
  int64_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once now is stored or another thread's peak
  // is at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void Sub(size_t n) {
  if (counting.load(std::memory_order_relaxed)) live.fetch_sub(int64_t(n), std::memory_order_relaxed);
}

}  // namespace

#ifdef ALLOC_METER_SANITIZED
// The sanitizer runtimes' allocator interface (not every compiler ships its header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                              void (*onFree)(const volatile void *));
size_t __sanitizer_get_allocated_size(const volatile void *p);
}

namespace {
void OnMalloc(const volatile void *, size_t n) { Add(n); }
void OnFree(const volatile void *p) {
  if (p && counting.load(std::memory_order_relaxed)) Sub(__sanitizer_get_allocated_size(p));
}
const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
}  // namespace

#else
// The C library's own entry points, under the names glibc exports for this purpose.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);

void *malloc(size_t n) {
  void *p = __libc_malloc(n);
  // Counts the usable size, not n, because free can look up only that; the two then cancel
  // exactly.
  if (p) Add(malloc_usable_size(p));
  return p;
}
void *calloc(size_t n, size_t size) {
  void *p = __libc_calloc(n, size);
  if (p) Add(malloc_usable_size(p));
  return p;
}
void *realloc(void *old, size_t n) {
  // Read before the call, since a successful __libc_realloc may already have released old.
  size_t before = old ? malloc_usable_size(old) : 0;
  void *p = __libc_realloc(old, n);
  if (p) {
    Sub(before);
    Add(malloc_usable_size(p));
  }
  return p;
}
void free(void *p) {
  if (p) Sub(malloc_usable_size(p));
  __libc_free(p);
}
void *memalign(size_t align, size_t n) {
  void *p = __libc_memalign(align, n);
  if (p) Add(malloc_usable_size(p));
  return p;
}
void *aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
int posix_memalign(void **out, size_t align, size_t n) {
  void *p = memalign(align, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
#endif

namespace allocmeter {

void Start() {
  // Reset before counting goes on, so the reset cannot wipe out bytes already counted.
  live.store(0);
  peak.store(0);
  counting.store(true);
}

uint64_t Stop() {
  counting.store(false);
  return uint64_t(peak.load());
}

}  // namespace allocmeter
