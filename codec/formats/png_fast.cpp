// PNG image data inflated whole with libdeflate, unfiltered row by row into the caller's buffer.
//
// Memory: the compressed stream and the inflated rows must both be whole while inflating (the
// library has no streaming interface); the compressed data is freed then, and the inflated rows
// are given back to the system in slices as they are unfiltered into the caller's buffer, so the
// caller's buffer and the inflated rows never occupy memory twice over.
#include "png_fast.h"

#include <libdeflate.h>
#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "cores.h"
#include "io.h"
#include "pixels.h"

namespace codec {

std::atomic<bool> pngFastPath{true};
std::atomic<unsigned long> pngFastReads{0};

namespace {

uint32_t Be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool IsType(const uint8_t *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

constexpr uint32_t kMaxChunk = 0x7fffffffu;

// A fuzzer's mutations would nearly all stop at the CRCs, short of the inflater and the filters.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kCheckCrc = false;
#else
constexpr bool kCheckCrc = true;
#endif

// Anonymous pages, faulted in by Populate and given back in slices as they are used up.
// Faulting them in one call costs a fraction of one fault per 4 KiB page as the inflater first
// writes each. Huge pages are not asked for: where they are given only on request, each request
// may wait for the kernel to compact memory, which made every other read half again as slow.
class Pages {
 public:
  explicit Pages(size_t bytes) {
    bytes_ = RoundUp(bytes);
    void *p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<uint8_t *>(p);
  }
  ~Pages() {
    releaser_.reset();
    if (base_) munmap(base_, bytes_);
  }
  Pages(const Pages &) = delete;
  Pages &operator=(const Pages &) = delete;

  uint8_t *data() const { return base_; }
  // Faults in the pages of [from, to). Only a speed-up: an older kernel refuses the advice and
  // the pages fault in as written. Pages already written keep what they hold.
  void Populate(size_t from, size_t to) const {
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    from &= ~(kPage - 1);
    to = std::min(RoundUp(to), bytes_);
    if (from < to) madvise(base_ + from, to - from, MADV_POPULATE_WRITE);
  }
  // Faults in [from, to) a piece at a time from its end back: a reader going forward from the
  // start meets these pages half-way instead of waiting for them all.
  void PopulateBackwards(size_t from, size_t to) const {
    constexpr size_t kPiece = size_t(4) << 20;
    while (to > from) {
      const size_t start = to - std::min(to - from, kPiece);
      Populate(start, to);
      to = start;
    }
  }
  // Gives back the whole slices below offset, on another thread where one may run: freeing
  // pages costs about a tenth of unfiltering them.
  void ReleaseBelow(size_t offset) {
    constexpr size_t kSlice = size_t(2) << 20;
    size_t end = offset & ~(kSlice - 1);
    if (end <= released_ || releasing_.load()) return;
    releaser_.reset();
    releasing_.store(true);
    releaser_ = std::make_unique<Beside>([this, from = released_, end] {
      madvise(base_ + from, end - from, MADV_DONTNEED);
      releasing_.store(false);
    });
    released_ = end;
  }

 private:
  uint8_t *base_ = nullptr;
  size_t bytes_ = 0;
  size_t released_ = 0;
  std::atomic<bool> releasing_{false};
  std::unique_ptr<Beside> releaser_;
  static constexpr size_t kPage = 4096;
  static size_t RoundUp(size_t n) { return (n + kPage - 1) & ~(kPage - 1); }
};

struct Decompressor {
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  ~Decompressor() {
    if (d) libdeflate_free_decompressor(d);
  }
};

// Where the image data lies in the file: the chunks of the one run of IDAT chunks.
struct DataChunks {
  std::vector<std::pair<uint64_t, uint32_t>> spans;  // offset of the data, length
  uint64_t total = 0;
};

// Walks the chunks after the signature; false unless the file is IHDR ... one run of IDAT ...
// IEND with nothing critical between the run and IEND, and every chunk after the run whole.
bool FindData(int fd, uint64_t limit, DataChunks *out) {
  int64_t size = FileSize(fd);
  if (size < 0) return false;
  uint64_t pos = 8;
  bool inData = false, afterData = false;
  std::vector<uint8_t> chunk;
  // One read per chunk header: a file of countless tiny chunks is libpng's, which buffers.
  for (int chunks = 0; chunks < (1 << 18); ++chunks) {
    uint8_t head[8];
    if (pos + 12 > uint64_t(size) || ReadAt(fd, pos, head, 8) != GBM_ERR_OK) return false;
    uint32_t length = Be32(head);
    const uint8_t *type = head + 4;
    if (length > kMaxChunk || pos + 12 + length > uint64_t(size)) return false;
    if (IsType(type, "IDAT")) {
      if (afterData) return false;
      inData = true;
      out->spans.emplace_back(pos + 8, length);
      out->total += length;
      if (out->total > limit) return false;
    } else if (inData || afterData) {
      afterData = true;
      inData = false;
      // libpng checks these itself after the image; so must we. They are small in practice.
      if ((type[0] & 0x20) == 0 && !IsType(type, "IEND")) return false;
      if (length > (1u << 20)) return false;
      chunk.resize(size_t(length) + 12);
      if (ReadAt(fd, pos, chunk.data(), chunk.size()) != GBM_ERR_OK) return false;
      uint32_t crc = libdeflate_crc32(0, chunk.data() + 4, size_t(length) + 4);
      if (kCheckCrc && crc != Be32(chunk.data() + 8 + length)) return false;
      if (IsType(type, "IEND")) return !out->spans.empty();
    }
    // Chunks before the data were read and checked by libpng for the header.
    pos += 12 + uint64_t(length);
  }
  return false;
}

// Reads the data chunks end to end into one stream at p, checking each chunk's CRC; the last
// chunk's CRC lands in the 4 bytes after the stream.
bool ReadStream(int fd, const DataChunks &chunks, uint8_t *p) {
  for (const auto &span : chunks.spans) {
    // The chunk's CRC lands just after its data and is overwritten by the next chunk.
    if (ReadAt(fd, span.first, p, size_t(span.second) + 4) != GBM_ERR_OK) return false;
    static const uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
    uint32_t crc = libdeflate_crc32(libdeflate_crc32(0, kIdat, 4), p, span.second);
    if (kCheckCrc && crc != Be32(p + span.second)) return false;
    p += span.second;
  }
  return true;
}

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  int p = int(a) + int(b) - int(c);
  int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The filters that depend on the pel to the left carry it in registers, one variable per
// channel: reading it back from the row just written stalls on every byte. Left of the first
// pel, and above-left of it, count as zero, as the format defines. Three-byte pels may also go
// to bgr as blue, green, red while they are in registers, saving a second pass over the row.
template <int Bpp, typename Step>
void ForEachPel(uint8_t *row, const uint8_t *prev, size_t n, Step step, uint8_t *bgr) {
  uint8_t l0 = 0, l1 = 0, l2 = 0, l3 = 0, u0 = 0, u1 = 0, u2 = 0, u3 = 0;
  for (size_t i = 0; i < n; i += Bpp) {
    row[i] = l0 = step(row[i], l0, prev[i], u0), u0 = prev[i];
    if (Bpp > 1) row[i + 1] = l1 = step(row[i + 1], l1, prev[i + 1], u1), u1 = prev[i + 1];
    if (Bpp > 2) row[i + 2] = l2 = step(row[i + 2], l2, prev[i + 2], u2), u2 = prev[i + 2];
    if (Bpp > 3) row[i + 3] = l3 = step(row[i + 3], l3, prev[i + 3], u3), u3 = prev[i + 3];
    if (Bpp == 3 && bgr) bgr[i] = l2, bgr[i + 1] = l1, bgr[i + 2] = l0;
  }
}

// Undoes one row's filter in place; prev is the row above, already unfiltered (zeros for the
// first row). With bgr, three-byte pels may be stored there too: *stored says whether they
// were. False for an unknown filter type.
template <int Bpp>
bool Unfilter(uint8_t filter, uint8_t *row, const uint8_t *prev, size_t n, uint8_t *bgr, bool *stored) {
  *stored = false;
  auto each = [&](auto step) {
    if (Bpp == 3 && bgr) {
      ForEachPel<Bpp>(row, prev, n, step, bgr);
      *stored = true;
    } else {
      ForEachPel<Bpp>(row, prev, n, step, nullptr);
    }
  };
  switch (filter) {
    case 0: return true;
    case 1:
      each([](uint8_t x, uint8_t a, uint8_t, uint8_t) { return uint8_t(x + a); });
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
      return true;
    case 3:
      each([](uint8_t x, uint8_t a, uint8_t b, uint8_t) { return uint8_t(x + ((unsigned(a) + b) >> 1)); });
      return true;
    case 4:
      each([](uint8_t x, uint8_t a, uint8_t b, uint8_t c) { return uint8_t(x + Paeth(a, b, c)); });
      return true;
    default: return false;
  }
}

bool UnfilterRow(int bpp, uint8_t filter, uint8_t *row, const uint8_t *prev, size_t n, uint8_t *bgr, bool *stored) {
  switch (bpp) {
    case 1: return Unfilter<1>(filter, row, prev, n, nullptr, stored);
    case 2: return Unfilter<2>(filter, row, prev, n, nullptr, stored);
    case 3: return Unfilter<3>(filter, row, prev, n, bgr, stored);
    default: return Unfilter<4>(filter, row, prev, n, nullptr, stored);
  }
}

// R,G,B pels into B,G,R, the rows' bulk of a typical photo.
void RgbToBgr(const uint8_t *src, uint8_t *dst, int w) {
  for (int x = 0; x < w; ++x, src += 3, dst += 3) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
  }
}

#if defined(__x86_64__)
// Five pels per shuffle; the sixteenth byte stored belongs to the next pel and is stored again
// by the next step, so both rows are only read and written within their pels.
__attribute__((target("ssse3"))) void RgbToBgrShuffled(const uint8_t *src, uint8_t *dst, int w) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int x = 0;
  for (; x + 6 <= w; x += 5) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 3 * x), _mm_shuffle_epi8(v, order));
  }
  RgbToBgr(src + 3 * x, dst + 3 * x, w - x);
}
#endif

void SwapRow(const uint8_t *src, uint8_t *dst, int w) {
#if defined(__x86_64__)
  static const bool shuffle = __builtin_cpu_supports("ssse3");
  if (shuffle) return RgbToBgrShuffled(src, dst, w);
#endif
  RgbToBgr(src, dst, w);
}

// One unfiltered row into the pixel model; false for a palette index outside the palette.
bool StoreRow(const PngLayout &png, const uint8_t *src, uint8_t *dst) {
  const int w = png.width;
  const Rgb bg = png.background;
  switch (png.colorType) {
    case 0:
      std::memcpy(dst, src, size_t(w));
      return true;
    case 3: {
      uint8_t top = 0;
      for (int x = 0; x < w; ++x) top = std::max(top, src[x]);
      std::memcpy(dst, src, size_t(w));
      return top < png.paletteSize;
    }
    case 2:
      if (png.trns) {
        for (int x = 0; x < w; ++x, src += 3, dst += 3) {
          bool clear = src[0] == png.trnsRgb[0] && src[1] == png.trnsRgb[1] && src[2] == png.trnsRgb[2];
          dst[0] = clear ? bg.b : src[2];
          dst[1] = clear ? bg.g : src[1];
          dst[2] = clear ? bg.r : src[0];
        }
      } else {
        SwapRow(src, dst, w);
      }
      return true;
    case 4:
      for (int x = 0; x < w; ++x, src += 2, dst += 3) {
        dst[0] = Blend(src[0], src[1], bg.b);
        dst[1] = Blend(src[0], src[1], bg.g);
        dst[2] = Blend(src[0], src[1], bg.r);
      }
      return true;
    case 6:
      BlendRowRgba(src, dst, w, bg);
      return true;
    default: return false;
  }
}

int Channels(uint8_t colorType) {
  switch (colorType) {
    case 0: case 3: return 1;
    case 4: return 2;
    case 2: return 3;
    case 6: return 4;
    default: return 0;
  }
}

}  // namespace

bool ReadPngFast(int fd, const PngLayout &png, uint8_t *data) {
  const int channels = Channels(png.colorType);
  if (!pngFastPath.load() || channels == 0 || png.width < 1 || png.height < 1) return false;
  if ((png.bpp == 8) != (channels == 1)) return false;
  const size_t rowBytes = size_t(png.width) * size_t(channels);
  const size_t rows = size_t(png.height);
  const size_t inflated = (rowBytes + 1) * rows;
  // More compressed data than stored blocks would need means padding or junk: libpng streams it.
  const uint64_t limit = inflated + inflated / 1000 + (1u << 20);

  DataChunks chunks;
  if (!FindData(fd, limit, &chunks)) return false;
  Decompressor inflater;
  if (!inflater.d) return false;
  // Inflated in place: the stream sits at the end of the rows' own pages and the rows grow
  // from the start, so the picture never needs its compressed and inflated forms side by side.
  // The gap covers what the end of a stream may hold more than it inflates to, and what the
  // inflater writes ahead of its output. A stream that outruns it spoils its own unread part,
  // which its check sum then refuses: libpng reads that file instead.
  const size_t total = size_t(chunks.total);
  const size_t span = std::max(inflated, total) + total / 256 + (size_t(1) << 20);
  Pages pages(span + 4);
  if (!pages.data()) return false;
  uint8_t *stream = pages.data() + (span - total);
  // The kernel fills the pages on another core while the stream is read and inflated: the
  // stream's from its end back towards the reader, then the rows', far ahead of the inflater.
  Beside rowPages([&pages, span, total] {
    pages.PopulateBackwards(span - total, span + 4);
    pages.Populate(0, span - total);
  });
  if (!ReadStream(fd, chunks, stream)) return false;
  size_t in = 0, out = 0;
  if (libdeflate_zlib_decompress_ex(inflater.d, stream, total, pages.data(), inflated, &in, &out) !=
          LIBDEFLATE_SUCCESS ||
      in != total || out != inflated)
    return false;
  rowPages.Join();  // before any pages are given back

  const size_t stride = Stride(png.width, png.bpp);
  const size_t used = size_t(png.width) * size_t(png.bpp / 8);
  std::vector<uint8_t> zeros(rowBytes, 0);
  const uint8_t *prev = zeros.data();
  RowSlices slices(data, stride, rows);
  // Plain RGB rows only swap red and blue on their way out, which unfiltering can do.
  const bool swapOnly = png.colorType == 2 && !png.trns;
  for (size_t y = 0; y < rows; ++y) {
    uint8_t *line = pages.data() + y * (rowBytes + 1);
    uint8_t *row = line + 1;
    uint8_t *dst = slices.Row(y);
    bool stored = false;
    if (!UnfilterRow(channels, line[0], row, prev, rowBytes, swapOnly ? dst : nullptr, &stored)) return false;
    if (!stored && !StoreRow(png, row, dst)) return false;
    if (used < stride) std::memset(dst + used, 0, stride - used);
    slices.Stored(y);
    // Rows above the one this row was unfiltered against are no longer needed.
    if (y > 0) pages.ReleaseBelow((y - 1) * (rowBytes + 1));
    prev = row;
  }
  pngFastReads.fetch_add(1);
  return true;
}

}  // namespace codec
