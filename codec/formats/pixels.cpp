/*
 * Converts decoded rows to the buffer's layout and delivers them to the caller's buffer. The row
 * helpers keep no state, while RowSlices carries its buffers and write mode through a whole image.
 * Its user asks Row for a place, stores the pixels there and then calls Stored, slice after slice
 * from the top; the last row of a slice sends it on. Flush delivers the start of an unfinished
 * slice.
 */
#include "pixels.h"

#include <sys/types.h>

#include <cstring>
#include <string>

#include "services.h"

namespace codec {

Rgb Background(const Options &options) {
  std::string text = options.Text("background");
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != 6) return {0, 0, 0};
  unsigned long v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return {0, 0, 0};
    v = v * 16 + unsigned(d);
  }
  return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

void GreyPalette(GbmPaletteEntry *palette, int bpp) {
  int n = 1 << bpp;
  for (int i = 0; i < n; ++i) {
    // Two bits give 0, 85, 170 and 255.
    auto v = uint8_t(i * 255 / (n - 1));
    palette[i] = {v, v, v};
  }
}

namespace {
// Reads each pixel whole before writing, so dst may equal src.
template <int Red, int Blue>
void BlendRow(const uint8_t *src, uint8_t *dst, int w, Rgb bg) {
  for (int x = 0; x < w; ++x, src += 4, dst += 3) {
    uint8_t r = src[Red], g = src[1], b = src[Blue], a = src[3];
    dst[0] = Blend(b, a, bg.b);
    dst[1] = Blend(g, a, bg.g);
    dst[2] = Blend(r, a, bg.r);
  }
}
}  // namespace

// The template arguments are the byte offsets of red and blue in a source pixel.
void BlendRowBgra(const uint8_t *src, uint8_t *dst, int w, Rgb bg) { BlendRow<2, 0>(src, dst, w, bg); }
void BlendRowRgba(const uint8_t *src, uint8_t *dst, int w, Rgb bg) { BlendRow<0, 2>(src, dst, w, bg); }

void SwapRedBlue(uint8_t *row, int w) {
  for (int x = 0; x < w; ++x, row += 3) {
    uint8_t t = row[0];
    row[0] = row[2];
    row[2] = t;
  }
}

void PackIndices(const uint8_t *indices, int w, int bpp, uint8_t *dst) {
  size_t stride = Stride(w, bpp);
  if (bpp == 8) {
    std::memcpy(dst, indices, size_t(w));
    std::memset(dst + w, 0, stride - size_t(w));
    return;
  }
  std::memset(dst, 0, stride);
  int perByte = 8 / bpp;
  for (int x = 0; x < w; ++x) {
    // At 4 bits, pixel 0 is shifted by 4 into the high nibble and pixel 1 by 0.
    int shift = 8 - bpp * (x % perByte + 1);
    dst[x / perByte] |= uint8_t((indices[x] & ((1 << bpp) - 1)) << shift);
  }
}

void Expand2To4(const uint8_t *src, int w, uint8_t *dst) {
  // Back to front, so that dst may share the start of src.
  size_t stride = Stride(w, 4);
  std::memset(dst + (size_t(w) + 1) / 2, 0, stride - (size_t(w) + 1) / 2);
  for (int x = w - 1; x >= 0; --x) {
    int v = (src[x / 4] >> (6 - 2 * (x % 4))) & 3;
    // Each write keeps the other nibble: in a shared buffer, byte 0 still holds pixel 0 in its top
    // bits when pixel 1 is stored.
    if (x % 2 == 0) dst[x / 2] = uint8_t((dst[x / 2] & 0x0F) | (v << 4));
    else dst[x / 2] = uint8_t((dst[x / 2] & 0xF0) | v);
  }
}

// The program's heap may write a range of one of its large blocks through the kernel
// (GbmServices::write): rows are then gathered in slices and handed over a slice at a time.

RowSlices::RowSlices(uint8_t *data, size_t stride, size_t rows)
    : data_(data), stride_(stride), rows_(rows),
      perSlice_(std::max<size_t>(1, (size_t(2) << 20) / stride)),
      write_(Services().write), slice_(write_ != nullptr ? std::min(perSlice_, rows) * stride : 0) {}

uint8_t *RowSlices::Row(size_t y) {
  if (slice_.empty()) return RowAt(data_, stride_, int(rows_), int(y), true);
  size_t first = y - y % perSlice_;
  // Slices are bottom-up too: with full slices of 8 rows, row 9 is the second of its slice and
  // goes to position 8 - 1 - 1 = 6.
  return slice_.data() + (Count(first) - 1 - (y - first)) * stride_;
}

size_t RowSlices::SliceEnd(size_t y) const {
  if (slice_.empty()) return rows_;
  size_t first = y - y % perSlice_;
  return first + Count(first);
}

RowSlices::~RowSlices() { Wait(); }

void RowSlices::Wait() { writer_.reset(); }

void RowSlices::Stored(size_t y) {
  if (slice_.empty()) return;
  size_t first = y - y % perSlice_, count = Count(first);
  // Only the slice's last row triggers the write, so the others must be stored before it is
  // reported.
  if (y != first + count - 1) return;
  uint8_t *to = data_ + (rows_ - first - count) * stride_;
  size_t bytes = count * stride_;
  if (taken_) {
    // The writer thread reads writing_, so it must finish before the buffers are swapped. Pointers
    // obtained from Row earlier are not valid for the next slice.
    Wait();
    writing_.swap(slice_);
    // On the first swap writing_ was empty, and an empty slice_ would mean direct storing.
    slice_.resize(writing_.size());
    writer_ = std::make_unique<Beside>([this, to, bytes] {
      if (write_(to, writing_.data(), bytes) != ssize_t(bytes)) std::memcpy(to, writing_.data(), bytes);
    });
    return;
  }
  // The first slice is written on the calling thread because its result picks the mode: on failure
  // it is copied, and clearing slice_ makes Row point into the caller's buffer from then on.
  if (write_(to, slice_.data(), bytes) == ssize_t(bytes)) {
    taken_ = true;
    return;
  }
  std::memcpy(to, slice_.data(), bytes);
  slice_.clear();
}

void RowSlices::Flush(size_t y) {
  Wait();
  if (slice_.empty() || y >= rows_) return;
  size_t first = y - y % perSlice_, count = Count(first);
  if (y == first + count - 1) return;  // complete: Stored wrote it
  // With 8 rows in the slice and y its third, lowest is 5, and positions 5 to 7 are written.
  size_t lowest = count - 1 - (y - first);  // the slice holds its rows bottom-up
  uint8_t *to = data_ + (rows_ - first - count + lowest) * stride_;
  const uint8_t *from = slice_.data() + lowest * stride_;
  size_t bytes = (y - first + 1) * stride_;
  if (write_(to, from, bytes) != ssize_t(bytes)) std::memcpy(to, from, bytes);
}

}  // namespace codec
