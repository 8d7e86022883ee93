// The runtime heap's large blocks, seen from the rest of the host: their pages can be mapped a
// second time copy-on-write, so that a copy of a picture costs no second picture's memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

#include "host_runtime.h"

namespace host {

// A private, copy-on-write mapping of pages of a large runtime block; unmapped on destruction.
// It holds its pages after the block itself is freed, and writes to either side stay private.
class SharedPages {
 public:
  SharedPages() = default;
  ~SharedPages() { Release(); }
  SharedPages(SharedPages &&other) noexcept { *this = static_cast<SharedPages &&>(other); }
  SharedPages &operator=(SharedPages &&other) noexcept;
  SharedPages(const SharedPages &) = delete;
  SharedPages &operator=(const SharedPages &) = delete;

  // Maps [src, src + bytes) anew when it lies inside one large block of hostrt::malloc that has
  // not been shared before; false (nothing changed) otherwise, and the caller copies instead.
  // A block is shared once: after that its own writes are private to it and could no longer be
  // told apart from the pages a second mapping would see.
  bool Share(const void *src, size_t bytes);
  explicit operator bool() const { return data_ != nullptr; }
  uint8_t *data() const { return data_; }
  void Release();

 private:
  void *map_ = nullptr;
  size_t mapBytes_ = 0;
  uint8_t *data_ = nullptr;
};

// Blocks of at least this size come from shareable pages; smaller ones from the C library.
constexpr size_t kLargeBlock = size_t(4) << 20;
// A block is made of up to kBlockParts memory files of at least kBlockPart bytes each (the last
// one may be smaller), which a fill from a file copies into in parallel.
constexpr size_t kBlockPart = size_t(8) << 20;
constexpr size_t kBlockParts = 4;

// Number of large blocks currently allocated (for tests).
size_t LargeBlocks();

}  // namespace host

// The heap's calls for the image codec (vimora_heap_fill, vimora_heap_write, vimora_heap_pieces)
// are public: host_runtime.h.
