// Pixel helpers shared by the format modules: grey palettes, depth reduction, alpha, rows.
//
// Depth: samples of 16 bits keep their high byte (v >> 8).
// Alpha: an image with alpha is delivered as 24 bits, each pixel composited over a background
// colour: out = (c * a + bg * (255 - a) + 127) / 255. The background is black unless the option
// "background=RRGGBB" (hexadecimal, e.g. background=ffffff) names another.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "cores.h"
#include "format.h"
#include "gbm.h"

namespace codec {

struct Rgb {
  uint8_t r, g, b;
};

// The colour of "background=RRGGBB"; black when absent or malformed.
Rgb Background(const Options &options);

// 2^bpp grey levels from black to white (bpp 1, 2, 4 or 8), written into palette[0..2^bpp).
void GreyPalette(GbmPaletteEntry *palette, int bpp);

inline uint8_t Reduce16(uint16_t v) { return uint8_t(v >> 8); }

inline uint8_t Blend(uint8_t c, uint8_t alpha, uint8_t background) {
  return uint8_t((unsigned(c) * alpha + unsigned(background) * (255u - alpha) + 127u) / 255u);
}

// a * b / 255, rounded, for a and b of 0 to 255.
inline uint8_t Mul255(unsigned a, unsigned b) {
  unsigned t = a * b + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

// One CMYK pixel of ink amounts (0 none, 255 full) as blue, green, red at dst: the light each
// ink lets through, times what black lets through.
inline void CmykToBgr(unsigned c, unsigned m, unsigned y, unsigned k, uint8_t *dst) {
  const unsigned through = 255u - k;
  dst[0] = Mul255(255u - y, through);
  dst[1] = Mul255(255u - m, through);
  dst[2] = Mul255(255u - c, through);
}

// Composites one row of w pixels of B,G,R,A bytes in place into B,G,R bytes (dst may equal src).
void BlendRowBgra(const uint8_t *src, uint8_t *dst, int w, Rgb background);
// Composites one row of w pixels of R,G,B,A bytes into B,G,R bytes (dst may equal src).
void BlendRowRgba(const uint8_t *src, uint8_t *dst, int w, Rgb background);
// Swaps R,G,B into B,G,R for w pixels in place.
void SwapRedBlue(uint8_t *row, int w);

// Packs w indices of one byte each (each below 2^bpp) into a row of bpp 1, 4 or 8 bits,
// most significant bits first. dst must hold Stride(w, bpp) bytes; the padding is zeroed.
void PackIndices(const uint8_t *indices, int w, int bpp, uint8_t *dst);
// Widens a row of w 2-bit indices (most significant first) into 4-bit indices.
void Expand2To4(const uint8_t *src, int w, uint8_t *dst);

// The buffer row holding image row y when the file stores rows top-down (y = 0 at the top)
// or bottom-up; the buffer itself is always bottom-up.
inline uint8_t *RowAt(uint8_t *data, size_t stride, int h, int y, bool topDown) {
  return data + stride * size_t(topDown ? h - 1 - y : y);
}

// Runs work on a thread of its own where another core is allowed (on the calling thread
// otherwise, or if no thread can start); joined at the latest when it goes out of scope.
class Beside {
 public:
  template <typename Work>
  explicit Beside(Work work) {
    if (UsableCores() > 1) {
      try {
        thread_ = std::thread(work);
        return;
      } catch (const std::system_error &) {
      }
    }
    work();
  }
  ~Beside() { Join(); }
  Beside(const Beside &) = delete;
  Beside &operator=(const Beside &) = delete;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// The caller's rows (bottom-up) as decoded rows (top-down) arrive. Into a block of the host's
// heap they go a slice at a time, written by the kernel: storing them straight into its
// memory-file pages costs a page fault per 4 KiB, about as much as decoding them. Anywhere
// else, once the first slice shows the heap does not take the buffer, straight into it.
// Once the heap has taken a slice, each later one is written on a thread of its own while the
// next is decoded into a second buffer.
class RowSlices {
 public:
  RowSlices(uint8_t *data, size_t stride, size_t rows);
  ~RowSlices();
  RowSlices(const RowSlices &) = delete;
  RowSlices &operator=(const RowSlices &) = delete;
  // Where top-down row y is stored.
  uint8_t *Row(size_t y);
  // The first row after y's slice: rows [y, SliceEnd(y)) may be stored side by side.
  size_t SliceEnd(size_t y) const;
  // Row y is stored: a slice it completes goes to the caller's rows.
  void Stored(size_t y);
  // Rows stored so far, up to row y, go to the caller's rows where y's slice is not complete.
  void Flush(size_t y);

 private:
  size_t Count(size_t first) const { return std::min(perSlice_, rows_ - first); }

  // Waits for the slice being written on the writer thread, if any.
  void Wait();

  uint8_t *data_;
  size_t stride_, rows_, perSlice_;
  ssize_t (*write_)(void *dst, const void *src, size_t bytes);  // the program's, or null
  std::vector<uint8_t> slice_, writing_;  // the slice being stored, the one being written
  std::unique_ptr<Beside> writer_;
  bool taken_ = false;  // the heap took a slice
};

}  // namespace codec
