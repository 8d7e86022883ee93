// The runtime heap's large blocks, seen from the rest of the host: their pages can be mapped a
// second time copy-on-write, so that a copy of a picture costs no second picture's memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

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

// Reads up to bytes of the regular file fd from offset into [dst, dst + bytes), as pread would,
// when that range lies inside one large block not yet shared: the kernel copies into the
// block's memory files (each on a thread of its own), so the block's pages are not faulted in
// one by one on the way (a page fault per 4 KiB page of a memory file costs more than the copy
// itself). The count read (short only at the end of the file); -2 when the range or the file is
// not one this can fill, and nothing was read. The codec's bulk reads look for it (a weak reference: the codec also runs
// without this heap).
extern "C" ssize_t vimora_heap_fill(int fd, uint64_t offset, void *dst, size_t bytes);

// Copies [src, src + bytes) to dst, as memcpy would, when [dst, dst + bytes) lies inside one
// large block not yet shared: the kernel writes the block's memory files, for the same reason.
// src must not overlap the block. The count written; -2 when dst is not such a range, and
// nothing was written.
extern "C" ssize_t vimora_heap_write(void *dst, const void *src, size_t bytes);

// The memory files under [dst, dst + bytes), in order, when that range lies inside one large
// block not yet shared: each piece is bytes of the file fd from offset (the heap keeps the
// descriptors). The count of pieces, 0 when the range is not one of them or needs more than
// max. The codec's decoder processes write a picture there in place (weak reference as above).
struct vimora_heap_piece {
  int fd;
  uint64_t offset;
  uint64_t bytes;
};
extern "C" size_t vimora_heap_pieces(void *dst, size_t bytes, struct vimora_heap_piece *pieces, size_t max);
