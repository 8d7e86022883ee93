// Windows icons and cursors (ICO, CUR): a directory of images, each a headerless bitmap with
// an AND mask or a PNG file. Without "index=N" the best image is read: the largest, then the
// deepest; with it the N-th of the directory. PNG images go through the PNG reader; bitmap
// images of 1, 4 and 8 bits keep their palette unless the mask makes pixels transparent, and
// those, 24- and 32-bit ones (alpha, or the mask where every alpha is zero) read as 24 bits
// composited over the background.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format.h"
#include "io.h"
#include "pixels.h"

namespace codec {
namespace {

struct IcoState {
  uint32_t offset, size;  // the chosen image's bytes in the file
  uint8_t png, bits, masked, errok;
  int32_t w, h;  // the bitmap's own size
  uint32_t paletteAt, colours, pixelsAt, maskAt;  // offsets within the image
  Rgb background;
};

constexpr int kMaxEntries = 4096;
// No icon image is bigger than this, whatever its directory claims.
constexpr uint32_t kMaxImageBytes = 64u << 20;

struct Entry {
  uint32_t offset, size;
  bool png;
  int64_t w, h;
  int bits;
};

bool IsPng(const uint8_t *p) { return std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0; }
uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// What an image's own header says; false when it is not a bitmap or a PNG.
bool Describe(int fd, Entry *e) {
  uint8_t head[40];
  if (e->size < 26 || ReadAt(fd, e->offset, head, 26) != GBM_ERR_OK) return false;
  if (IsPng(head)) {
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    e->png = true;
    e->w = Be32(head + 16);
    e->h = Be32(head + 20);
    e->bits = head[24] * (head[25] <= 6 ? channels[head[25]] : 0);
    return true;
  }
  if (Le32(head) < 40 || e->size < 40) return false;
  e->png = false;
  e->w = int32_t(Le32(head + 4));
  e->h = int32_t(Le32(head + 8)) / 2;  // the XOR image and the mask
  e->bits = Le16(head + 14);
  return true;
}

// The bytes of a PNG image as a file of their own, for the PNG reader.
class PngImage {
 public:
  PngImage(int fd, const IcoState &st) {
    std::vector<uint8_t> bytes(st.size);
    if (ReadAt(fd, st.offset, bytes.data(), bytes.size()) != GBM_ERR_OK) return;
    fd_ = memfd_create("icon", MFD_CLOEXEC);
    if (fd_ >= 0 && pwrite(fd_, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~PngImage() {
    if (fd_ >= 0) close(fd_);
  }
  PngImage(const PngImage &) = delete;
  PngImage &operator=(const PngImage &) = delete;

  // The PNG reader's header for it, with the icon read's options.
  GBM_ERR Header(const IcoState &st, const GbmImageHeader &outer, GbmImageHeader *inner) {
    if (fd_ < 0) return GBM_ERR_READ;
    std::memset(inner, 0, sizeof(*inner));
    CommonOf(inner)->noColour = CommonOf(&outer)->noColour;
    char text[40];
    std::snprintf(text, sizeof(text), "%s background=%02x%02x%02x", st.errok ? "errok" : "", st.background.r,
                  st.background.g, st.background.b);
    GBM_ERR rc = kPngFormat.readHeader("", fd_, inner, Options(text));
    if (rc == GBM_ERR_OK && (inner->w != outer.w || inner->h != outer.h || inner->bpp != outer.bpp) && outer.bpp)
      rc = GBM_ERR_READ;
    return rc;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The PNG reader's palette or data call on the chosen image, after its header call.
template <typename Call>
GBM_ERR ThroughPng(int fd, const IcoState &st, const GbmImageHeader &outer, Call call) {
  PngImage png(fd, st);
  GbmImageHeader inner;
  GBM_ERR rc = png.Header(st, outer, &inner);
  return rc != GBM_ERR_OK ? rc : call(png.fd(), &inner);
}

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  auto *st = Private<IcoState>(header);
  st->errok = options.Has("errok");
  st->background = Background(options);
  uint8_t dir[6];
  if (ReadAt(fd, 0, dir, 6) != GBM_ERR_OK || Le16(dir) != 0 || (Le16(dir + 2) != 1 && Le16(dir + 2) != 2))
    return GBM_ERR_BAD_MAGIC;
  const int count = Le16(dir + 4);
  if (count < 1 || count > kMaxEntries) return GBM_ERR_BAD_MAGIC;
  const int64_t fileSize = FileSize(fd);
  std::vector<uint8_t> table(size_t(count) * 16);
  if (ReadAt(fd, 6, table.data(), table.size()) != GBM_ERR_OK) return GBM_ERR_READ;
  long wanted = -1;
  if (options.Has("index") && !options.Index(count - 1, &wanted)) return GBM_ERR_BAD_OPTION;
  Entry best{};
  bool found = false;
  for (int i = 0; i < count; ++i) {
    if (wanted >= 0 && i != wanted) continue;
    const uint8_t *t = &table[size_t(i) * 16];
    Entry e{};
    e.size = Le32(t + 8);
    e.offset = Le32(t + 12);
    // An image past the end is a truncated file; "errok" reads the best of what is there.
    if (e.size > kMaxImageBytes || (fileSize >= 0 && uint64_t(e.offset) + e.size > uint64_t(fileSize))) {
      if (!st->errok) return GBM_ERR_READ;
      continue;
    }
    if (!Describe(fd, &e) || e.w < 1 || e.h < 1) continue;
    if (e.w > GBM_MAX_DIMENSION || e.h > GBM_MAX_DIMENSION) {
      if (wanted >= 0) return GBM_ERR_BAD_SIZE;
      continue;
    }
    if (!found || e.w * e.h > best.w * best.h || (e.w * e.h == best.w * best.h && e.bits > best.bits)) best = e;
    found = true;
  }
  if (!found) return GBM_ERR_READ;
  st->offset = best.offset;
  st->size = best.size;
  st->png = best.png;
  if (best.png) {
    PngImage png(fd, *st);
    GbmImageHeader inner;
    GBM_ERR rc = png.Header(*st, *header, &inner);
    if (rc != GBM_ERR_OK) return rc;
    header->w = inner.w;
    header->h = inner.h;
    header->bpp = inner.bpp;
    return GBM_ERR_OK;
  }
  // A bitmap: header, palette, XOR rows, AND mask rows, all checked against the image's bytes.
  uint8_t bih[40];
  if (ReadAt(fd, best.offset, bih, 40) != GBM_ERR_OK) return GBM_ERR_READ;
  const uint32_t headerSize = Le32(bih), compression = Le32(bih + 16);
  const int bits = best.bits;
  if (compression != 0 || Le16(bih + 12) > 1) return GBM_ERR_NOT_SUPP;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return GBM_ERR_NOT_SUPP;
  if (best.w > GBM_MAX_DIMENSION || best.h > GBM_MAX_DIMENSION) return GBM_ERR_BAD_SIZE;
  uint32_t colours = bits <= 8 ? Le32(bih + 32) : 0;
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  const uint64_t xorBytes = uint64_t(Stride(int(best.w), bits)) * uint64_t(best.h);
  const uint64_t andBytes = uint64_t(Stride(int(best.w), 1)) * uint64_t(best.h);
  const uint64_t pixelsAt = uint64_t(headerSize) + 4ull * colours;
  if (pixelsAt + xorBytes > best.size) return GBM_ERR_READ;
  st->w = int32_t(best.w);
  st->h = int32_t(best.h);
  st->bits = uint8_t(bits);
  st->paletteAt = headerSize;
  st->colours = colours;
  st->pixelsAt = uint32_t(pixelsAt);
  // Some writers leave the mask out of 32-bit images; without one nothing is masked.
  st->maskAt = pixelsAt + xorBytes + andBytes <= best.size ? uint32_t(pixelsAt + xorBytes) : 0;
  st->masked = 0;
  if (st->maskAt && bits <= 24) {
    std::vector<uint8_t> mask(static_cast<size_t>(andBytes));
    if (ReadAt(fd, uint64_t(st->offset) + st->maskAt, mask.data(), mask.size()) != GBM_ERR_OK) return GBM_ERR_READ;
    const size_t maskStride = Stride(st->w, 1), used = (size_t(st->w) + 7) / 8;
    for (int y = 0; y < st->h && !st->masked; ++y)
      for (size_t i = 0; i < used && !st->masked; ++i) {
        uint8_t m = mask[maskStride * size_t(y) + i];
        if (i + 1 == used && st->w % 8) m &= uint8_t(0xFF00 >> (st->w % 8));
        st->masked = m != 0;
      }
  }
  header->w = st->w;
  header->h = st->h;
  header->bpp = bits <= 8 && !st->masked ? (bits == 1 || bits == 4 ? bits : 8) : 24;
  return GBM_ERR_OK;
}

GBM_ERR ReadBitmapPalette(int fd, const IcoState &st, GbmPaletteEntry *palette) {
  uint8_t quads[256 * 4] = {};
  if (ReadAt(fd, uint64_t(st.offset) + st.paletteAt, quads, size_t(st.colours) * 4) != GBM_ERR_OK) return GBM_ERR_READ;
  for (int i = 0; i < 256; ++i) palette[i] = {quads[4 * i + 2], quads[4 * i + 1], quads[4 * i]};
  return GBM_ERR_OK;
}

GBM_ERR ReadPalette(int fd, GbmImageHeader *header, GbmPaletteEntry *palette) {
  const auto *st = Private<IcoState>(header);
  if (st->png)
    return ThroughPng(fd, *st, *header, [&](int pngFd, GbmImageHeader *inner) {
      return kPngFormat.readPalette(pngFd, inner, palette);
    });
  GbmPaletteEntry all[256];
  GBM_ERR rc = ReadBitmapPalette(fd, *st, all);
  if (rc == GBM_ERR_OK) std::memcpy(palette, all, sizeof(GbmPaletteEntry) * (size_t(1) << header->bpp));
  return rc;
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  const auto *st = Private<IcoState>(header);
  if (st->png)
    return ThroughPng(fd, *st, *header, [&](int pngFd, GbmImageHeader *inner) {
      return kPngFormat.readData(pngFd, inner, data);
    });
  const int w = st->w, h = st->h, bits = st->bits;
  const size_t srcStride = Stride(w, bits), stride = Stride(w, header->bpp), maskStride = Stride(w, 1);
  // Bitmap rows are stored bottom-up, as the buffer holds them.
  std::vector<uint8_t> pixels(srcStride * size_t(h)), mask(maskStride * size_t(h), 0);
  if (ReadAt(fd, uint64_t(st->offset) + st->pixelsAt, pixels.data(), pixels.size()) != GBM_ERR_OK) return GBM_ERR_READ;
  if (st->maskAt && ReadAt(fd, uint64_t(st->offset) + st->maskAt, mask.data(), mask.size()) != GBM_ERR_OK)
    return GBM_ERR_READ;
  if (!st->masked && header->bpp == bits) {
    for (int y = 0; y < h; ++y) std::memcpy(data + stride * size_t(y), &pixels[srcStride * size_t(y)], stride);
    return GBM_ERR_OK;
  }
  GbmPaletteEntry palette[256];
  if (bits <= 8 && ReadBitmapPalette(fd, *st, palette) != GBM_ERR_OK) return GBM_ERR_READ;
  bool anyAlpha = false;
  if (bits == 32)
    for (size_t i = 3; i < pixels.size() && !anyAlpha; i += 4) anyAlpha = pixels[i] != 0;
  const Rgb bg = st->background;
  for (int y = 0; y < h; ++y) {
    const uint8_t *src = &pixels[srcStride * size_t(y)], *m = &mask[maskStride * size_t(y)];
    uint8_t *dst = data + stride * size_t(y);
    for (int x = 0; x < w; ++x) {
      uint8_t b, g, r, a = ((m[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
      if (bits == 32) {
        b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
        if (anyAlpha) a = src[4 * x + 3];
      } else if (bits == 24) {
        b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
      } else {
        int i = bits == 8 ? src[x] : bits == 4 ? (src[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (src[x / 8] >> (7 - x % 8)) & 1;
        b = palette[i].b, g = palette[i].g, r = palette[i].r;
      }
      dst[3 * x] = Blend(b, a, bg.b), dst[3 * x + 1] = Blend(g, a, bg.g), dst[3 * x + 2] = Blend(r, a, bg.r);
    }
    std::memset(dst + size_t(w) * 3, 0, stride - size_t(w) * 3);
  }
  return GBM_ERR_OK;
}

}  // namespace

const Format kIcoFormat = {"Icon", "Windows icon or cursor", "ICO CUR", 0, ReadHeader, ReadPalette, ReadData, nullptr};

}  // namespace codec
