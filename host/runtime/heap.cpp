// The runtime's malloc family. Small blocks come from the C library; large ones (a decoded
// picture) are pages of an anonymous memory file, so that the graphics interface can map them a
// second time copy-on-write instead of copying them, and freeing the block leaves the copy
// holding them. Other libraries in the process keep the C library's allocator.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "host_runtime.h"
#include "internal/heap.h"

namespace host {
namespace {

size_t PageSize() {
  static const size_t size = size_t(sysconf(_SC_PAGESIZE));
  return size;
}

size_t RoundToPages(size_t bytes) { return (bytes + PageSize() - 1) & ~(PageSize() - 1); }

// A block is one or more memory files mapped one after the other: a fill from a file copies into
// them in parallel (the kernel fills one memory file at a time, under its lock).
struct Part {
  size_t at;     // offset in the block, whole pages
  size_t bytes;  // whole pages
  int fd;
  // Fills write at the memory file's own position: one at a time per part.
  std::unique_ptr<std::mutex> filling = std::make_unique<std::mutex>();
};

struct Block {
  size_t bytes;     // as asked for
  size_t mapBytes;  // whole pages
  std::vector<Part> parts;
  bool shared;      // its pages are mapped a second time; from then on it is private
};

void CloseParts(const std::vector<Part> &parts) {
  for (const Part &part : parts) ::close(part.fd);
}

// Maps [at, at + bytes) of the block's parts at place, whole pages; false if a mapping failed.
bool MapParts(const std::vector<Part> &parts, size_t at, size_t bytes, uint8_t *place, int flags) {
  for (const Part &part : parts) {
    size_t from = std::max(at, part.at), to = std::min(at + bytes, part.at + part.bytes);
    if (from >= to) continue;
    if (mmap(place + (from - at), to - from, PROT_READ | PROT_WRITE, flags | MAP_FIXED, part.fd,
             off_t(from - part.at)) == MAP_FAILED)
      return false;
  }
  return true;
}

// Repeats step(done, left), a system call moving up to left bytes, until bytes are moved or it
// moves none; an interrupted call is repeated. The count moved, -1 when the first call failed.
template <typename Step>
ssize_t Whole(size_t bytes, Step step) {
  size_t done = 0;
  while (done < bytes) {
    ssize_t moved = step(done, bytes - done);
    if (moved < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? ssize_t(done) : -1;
    }
    if (moved == 0) break;
    done += size_t(moved);
  }
  return ssize_t(done);
}

// Copies [offset, offset + bytes) of file into [at, at + bytes) of the part; the count copied,
// -1 when the kernel copy failed before copying anything.
ssize_t FillPart(const Part &part, size_t at, int file, off_t offset, size_t bytes) {
  std::lock_guard<std::mutex> lock(*part.filling);
  if (lseek(part.fd, off_t(at - part.at), SEEK_SET) != off_t(at - part.at)) return -1;
  return Whole(bytes, [&](size_t, size_t left) {
    return sendfile(part.fd, file, &offset, std::min<size_t>(left, size_t(1) << 30));
  });
}

// Writes [src, src + bytes) at [at, at + bytes) of the part, as FillPart counts.
ssize_t WritePart(const Part &part, size_t at, const uint8_t *src, size_t bytes) {
  return Whole(bytes, [&](size_t done, size_t left) {
    return pwrite(part.fd, src + done, left, off_t(at - part.at + done));
  });
}

class LargeHeap {
 public:
  void *Allocate(size_t bytes) {
    size_t mapBytes = RoundToPages(bytes);
    size_t count = std::min(kBlockParts, std::max<size_t>(1, mapBytes / kBlockPart));
    size_t partBytes = RoundToPages((mapBytes + count - 1) / count);
    std::vector<Part> parts;
    bool made = true;
    try {
      for (size_t at = 0; made && at < mapBytes; at += partBytes) {
        int fd = memfd_create("vimora-heap", MFD_CLOEXEC);
        if (fd < 0) break;
        parts.push_back(Part{at, std::min(partBytes, mapBytes - at), fd});
        made = ftruncate(fd, off_t(parts.back().bytes)) == 0;
      }
    } catch (const std::bad_alloc &) {
      made = false;
    }
    made = made && !parts.empty() && parts.back().at + parts.back().bytes == mapBytes;
    // An inaccessible page after the block turns an overrun into a fault at once (the sanitizers
    // put no red zone around these pages).
    void *p = MAP_FAILED;
    if (made) p = mmap(nullptr, mapBytes + PageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED && !MapParts(parts, 0, mapBytes, static_cast<uint8_t *>(p), MAP_SHARED)) {
      munmap(p, mapBytes + PageSize());
      p = MAP_FAILED;
    }
    if (p == MAP_FAILED) {
      CloseParts(parts);
      return nullptr;
    }
    // The pages fault in as they are written. Populating the block here would commit it before
    // the decoder fills it (raising the peak of a reader that holds other buffers meanwhile),
    // and populating from helper threads was found to hold up the display thread's mappings.
    Block block{bytes, mapBytes, std::move(parts), false};
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      blocks_.emplace(reinterpret_cast<uintptr_t>(p), std::move(block));
    } catch (const std::bad_alloc &) {
      munmap(p, mapBytes + PageSize());
      CloseParts(block.parts);
      return nullptr;
    }
    count_.fetch_add(1);
    return p;
  }

  // False when p is not a large block (it is the C library's).
  bool Free(void *p) {
    if (count_.load() == 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(reinterpret_cast<uintptr_t>(p));
    if (it == blocks_.end()) return false;
    munmap(p, it->second.mapBytes + PageSize());
    CloseParts(it->second.parts);
    blocks_.erase(it);
    count_.fetch_sub(1);
    return true;
  }

  // The size asked for when p is a large block.
  bool SizeOf(void *p, size_t *bytes) {
    if (count_.load() == 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(reinterpret_cast<uintptr_t>(p));
    if (it == blocks_.end()) return false;
    *bytes = it->second.bytes;
    return true;
  }

  // The block holding [from, from + bytes) whole, when it is not shared yet; end() otherwise.
  // The caller holds the lock.
  std::map<uintptr_t, Block>::iterator Unshared(uintptr_t from, size_t bytes) {
    auto it = blocks_.upper_bound(from);
    if (it == blocks_.begin()) return blocks_.end();
    --it;
    const Block &block = it->second;
    size_t at = from - it->first;
    if (block.shared || at > block.bytes || bytes > block.bytes - at) return blocks_.end();
    return it;
  }

  // Maps the pages under [src, src + bytes) privately at a new place; see SharedPages::Share.
  bool Share(const void *src, size_t bytes, void **map, size_t *mapBytes, size_t *offset) {
    if (count_.load() == 0 || bytes == 0) return false;
    uintptr_t from = reinterpret_cast<uintptr_t>(src);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = Unshared(from, bytes);
    if (it == blocks_.end()) return false;
    uintptr_t start = it->first;
    Block &block = it->second;
    size_t pageOffset = (from - start) & ~(PageSize() - 1);
    size_t length = RoundToPages(from - start + bytes) - pageOffset;
    void *copy = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return false;
    if (!MapParts(block.parts, pageOffset, length, static_cast<uint8_t *>(copy), MAP_PRIVATE)) {
      munmap(copy, length);
      return false;
    }
    // The block's own writes must no longer reach the files the copy reads, so it becomes a
    // private mapping of the same pages too (its content is unchanged: it is the files').
    auto *base = reinterpret_cast<uint8_t *>(start);
    if (!MapParts(block.parts, 0, block.mapBytes, base, MAP_PRIVATE)) {
      munmap(copy, length);
      // The block must stay where it is; without its mapping the caller would write anywhere.
      if (!MapParts(block.parts, 0, block.mapBytes, base, MAP_SHARED)) std::abort();
      return false;
    }
    block.shared = true;
    *map = copy;
    *mapBytes = length;
    *offset = from - start - pageOffset;
    return true;
  }

  struct Piece {
    const Part *part;
    size_t at, bytes;
    off_t from;  // in the source, from its start
    ssize_t got;
  };

  // The pieces of [dst, dst + bytes) in each of its block's memory files, in order; false when
  // the range is not inside one block, or the block is shared: its pages are the copy's too
  // until written, and are written through the block's private mapping only.
  bool Pieces(void *dst, size_t bytes, off_t from, std::vector<Piece> *pieces) {
    if (count_.load() == 0 || bytes == 0) return false;
    uintptr_t to = reinterpret_cast<uintptr_t>(dst);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = Unshared(to, bytes);
    if (it == blocks_.end()) return false;
    const Block &block = it->second;
    size_t at = to - it->first;
    for (const Part &part : block.parts) {
      size_t start = std::max(at, part.at), end = std::min(at + bytes, part.at + part.bytes);
      if (start < end) pieces->push_back(Piece{&part, start, end - start, off_t(from + (start - at)), 0});
    }
    return true;
  }

  // As memcpy counts, up to the first piece not written whole; -2 when nothing was written.
  static ssize_t Counted(const std::vector<Piece> &pieces) {
    if (pieces.empty() || pieces[0].got < 0) return -2;
    size_t done = 0;
    for (const Piece &piece : pieces) {
      if (piece.got > 0) done += size_t(piece.got);
      if (piece.got != ssize_t(piece.bytes)) break;
    }
    return ssize_t(done);
  }

  // See vimora_heap_write.
  ssize_t Write(void *dst, const void *src, size_t bytes) {
    std::vector<Piece> pieces;
    if (!Pieces(dst, bytes, 0, &pieces)) return -2;
    const auto *from = static_cast<const uint8_t *>(src);
    for (Piece &piece : pieces) {
      piece.got = WritePart(*piece.part, piece.at, from + piece.from, piece.bytes);
      if (piece.got != ssize_t(piece.bytes)) break;
    }
    return Counted(pieces);
  }

  // See vimora_heap_fill. -2: dst is not inside one unshared block, or fd is not a regular file
  // the kernel can copy from, and nothing was read.
  ssize_t Fill(int fd, uint64_t offset, void *dst, size_t bytes) {
    if (count_.load() == 0 || bytes == 0) return -2;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -2;
    std::vector<Piece> pieces;
    if (!Pieces(dst, bytes, off_t(offset), &pieces)) return -2;
    // The caller owns the block while it reads into it, so its parts outlive this fill. Each
    // part but the first is filled on a thread of its own.
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < pieces.size(); ++i) {
      Piece &piece = pieces[i];
      auto fill = [&piece, fd] { piece.got = FillPart(*piece.part, piece.at, fd, piece.from, piece.bytes); };
      try {
        helpers.emplace_back(fill);
      } catch (const std::system_error &) {
        fill();
      }
    }
    if (!pieces.empty()) pieces[0].got = FillPart(*pieces[0].part, pieces[0].at, fd, pieces[0].from, pieces[0].bytes);
    for (std::thread &helper : helpers) helper.join();
    // As pread counts: up to the first piece the file did not fill.
    return Counted(pieces);
  }

  // See vimora_heap_pieces.
  size_t Describe(void *dst, size_t bytes, int *fds, uint64_t *offsets, uint64_t *lengths, size_t max) {
    std::vector<Piece> pieces;
    if (!Pieces(dst, bytes, 0, &pieces) || pieces.size() > max) return 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      fds[i] = pieces[i].part->fd;
      offsets[i] = uint64_t(pieces[i].at - pieces[i].part->at);
      lengths[i] = uint64_t(pieces[i].bytes);
    }
    return pieces.size();
  }

  size_t Count() const { return count_.load(); }

 private:
  std::mutex mutex_;
  std::map<uintptr_t, Block> blocks_;  // by start address
  std::atomic<size_t> count_{0};
};

LargeHeap &Heap() {
  static LargeHeap *heap = new LargeHeap;  // never destroyed: blocks may be freed at exit
  return *heap;
}

}  // namespace

SharedPages &SharedPages::operator=(SharedPages &&other) noexcept {
  if (this != &other) {
    Release();
    map_ = other.map_;
    mapBytes_ = other.mapBytes_;
    data_ = other.data_;
    other.map_ = nullptr;
    other.mapBytes_ = 0;
    other.data_ = nullptr;
  }
  return *this;
}

bool SharedPages::Share(const void *src, size_t bytes) {
  void *map = nullptr;
  size_t mapBytes = 0, offset = 0;
  if (!Heap().Share(src, bytes, &map, &mapBytes, &offset)) return false;
  Release();
  map_ = map;
  mapBytes_ = mapBytes;
  data_ = static_cast<uint8_t *>(map) + offset;
  return true;
}

void SharedPages::Release() {
  if (map_) munmap(map_, mapBytes_);
  map_ = nullptr;
  mapBytes_ = 0;
  data_ = nullptr;
}

size_t LargeBlocks() { return Heap().Count(); }

}  // namespace host

extern "C" ssize_t vimora_heap_fill(int fd, uint64_t offset, void *dst, size_t bytes) {
  return host::Heap().Fill(fd, offset, dst, bytes);
}

extern "C" ssize_t vimora_heap_write(void *dst, const void *src, size_t bytes) {
  return host::Heap().Write(dst, src, bytes);
}

extern "C" size_t vimora_heap_pieces(void *dst, size_t bytes, int *fds, uint64_t *offsets, uint64_t *lengths,
                                     size_t max) {
  return host::Heap().Describe(dst, bytes, fds, offsets, lengths, max);
}

namespace hostrt {

void *malloc(size_t bytes) {
  if (bytes >= host::kLargeBlock) {
    if (void *p = host::Heap().Allocate(bytes)) return p;
  }
  return std::malloc(bytes);
}

void *calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  size_t bytes = count * size;
  // A memory file's pages start out zero.
  if (bytes >= host::kLargeBlock) {
    if (void *p = host::Heap().Allocate(bytes)) return p;
  }
  return std::calloc(count, size);
}

void *realloc(void *block, size_t bytes) {
  if (block == nullptr) return malloc(bytes);
  if (bytes == 0) {
    free(block);
    return nullptr;
  }
  size_t had = 0;
  bool large = host::Heap().SizeOf(block, &had);
  if (!large && bytes < host::kLargeBlock) return std::realloc(block, bytes);
  if (!large) had = malloc_usable_size(block);
  void *moved = malloc(bytes);
  if (moved == nullptr) return nullptr;  // the old block stays valid
  std::memcpy(moved, block, std::min(had, bytes));
  free(block);
  return moved;
}

void free(void *block) {
  if (block != nullptr && !host::Heap().Free(block)) std::free(block);
}

}  // namespace hostrt
