// Targa images: colour-mapped (8-bit indices; 15, 16, 24 or 32-bit map entries), true colour
// (15, 16, 24, 32 bits) and grey (8 bits, or 16 with alpha), plain or run-length encoded, in any
// of the four row and column orders. True colour with alpha bits in the descriptor is
// composited over the background (see pixels.h); without them the fourth byte is ignored.
// Written at 8 bits (colour-mapped) and 24 bits, bottom-up, plain or with "rle".
#include <cstring>
#include <utility>
#include <vector>

#include "format.h"
#include "io.h"
#include "pixels.h"

namespace codec {
namespace {

enum ImageType { kMapped = 1, kTrue = 2, kGrey = 3, kRle = 8 };

// Filled by ReadHeader in the header's private area. ReadPalette and ReadData take the layout from
// here without parsing the file's header again, so ReadHeader has to succeed first.
struct TgaState {
  uint32_t mapOffset, dataOffset;  // within 18 + 255 + 65535 * 4 bytes
  int mapFirst, mapLength, mapBits;
  int type;  // without the run-length bit
  bool rle;
  int pixelBits;
  bool alpha, topDown, rightToLeft;
  bool errok;
  Rgb background;
};

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  uint8_t h[18];
  ssize_t got = ReadUpTo(fd, 0, h, sizeof(h));
  if (got < 0) return GBM_ERR_READ;
  if (got < 18) return Because(GBM_ERR_BAD_MAGIC, "shorter than a TGA header");
  auto *st = Private<TgaState>(header);
  *st = TgaState{};
  st->errok = options.Has("errok");
  st->background = Background(options);
  int mapType = h[1];
  // Type 10 is 2 | 8: the type becomes kTrue and rle is set.
  st->type = h[2] & ~kRle;
  st->rle = (h[2] & kRle) != 0;
  st->mapFirst = Le16(h + 3);
  st->mapLength = Le16(h + 5);
  st->mapBits = h[7];
  int w = Le16(h + 12), hgt = Le16(h + 14);
  st->pixelBits = h[16];
  uint8_t descriptor = h[17];
  st->alpha = (descriptor & 0x0F) != 0;
  st->rightToLeft = (descriptor & 0x10) != 0;
  st->topDown = (descriptor & 0x20) != 0;
  // TGA has no signature at its start, so these field checks are what turns other files away. The
  // mask lets through 0 to 3 and 8 to 11; the test for type 0 then drops 0 and 8, which name no
  // image.
  if (mapType > 1 || (h[2] & ~(kRle | 3)) != 0 || st->type == 0)
    return Because(GBM_ERR_BAD_MAGIC, "image type " + std::to_string(h[2]) + " with colour map type " + std::to_string(mapType));
  if (mapType == 1 && st->mapBits != 15 && st->mapBits != 16 && st->mapBits != 24 && st->mapBits != 32)
    return Because(GBM_ERR_BAD_MAGIC, "colour map entries of " + std::to_string(st->mapBits) + " bits");
  const std::string pels = "pels of " + std::to_string(st->pixelBits) + " bits";
  int bpp;
  switch (st->type) {
    case kMapped:
      if (mapType != 1 || st->pixelBits != 8)
        return Because(GBM_ERR_NOT_SUPP, mapType != 1 ? "a colour-mapped image without a map" : "colour-mapped " + pels);
      bpp = 8;
      break;
    case kTrue:
      if (st->pixelBits != 15 && st->pixelBits != 16 && st->pixelBits != 24 && st->pixelBits != 32)
        return Because(GBM_ERR_BAD_MAGIC, "true-colour " + pels);
      // Only a 32-bit pixel has an alpha byte to blend with. The top bit of a 16-bit pixel is
      // ignored, whatever the descriptor says.
      if (st->pixelBits != 32) st->alpha = false;
      bpp = 24;
      break;
    case kGrey:
      if (st->pixelBits != 8 && st->pixelBits != 16) return Because(GBM_ERR_BAD_MAGIC, "grey " + pels);
      // Here the pixel size decides and the descriptor is overruled. Blending grey over a coloured
      // background can give colours, hence 24 bits instead of a grey palette.
      st->alpha = st->pixelBits == 16;
      bpp = st->alpha ? 24 : 8;
      break;
    default:
      return GBM_ERR_BAD_MAGIC;
  }
  if (w < 1 || hgt < 1) return GBM_ERR_BAD_SIZE;
  st->mapOffset = 18 + uint32_t(h[0]);
  // Counted even when a true-colour or grey image carries a map it does not use, because the
  // pixels start after it. Entries take whole bytes: 256 entries of 15 bits fill 512.
  uint32_t mapBytes = mapType == 1 ? uint32_t(st->mapLength) * uint32_t((st->mapBits + 7) / 8) : 0;
  st->dataOffset = st->mapOffset + mapBytes;
  int64_t size = FileSize(fd);
  if (size >= 0 && st->dataOffset > uint64_t(size))
    return Because(GBM_ERR_READ, "truncated: the file ends inside the colour map");
  header->w = w;
  header->h = hgt;
  header->bpp = bpp;
  return GBM_ERR_OK;
}

// A 15 or 16-bit pixel: five bits each of red, green, blue, scaled to eight.
inline void From555(uint16_t v, uint8_t *bgr) {
  // Copies the top three bits into the gap below, so that the scale reaches both ends: 31 gives
  // 248 | 7 = 255, where a shift alone would stop at 248.
  auto scale = [](unsigned c) { return uint8_t((c << 3) | (c >> 2)); };
  bgr[0] = scale(v & 31);
  bgr[1] = scale((v >> 5) & 31);
  bgr[2] = scale((v >> 10) & 31);
}

GBM_ERR ReadPalette(int fd, GbmImageHeader *header, GbmPaletteEntry *palette) {
  const auto &st = *Private<TgaState>(header);
  if (st.type == kGrey) {
    GreyPalette(palette, 8);
    return GBM_ERR_OK;
  }
  // Indices the map does not cover stay black.
  std::memset(palette, 0, sizeof(GbmPaletteEntry) * 256);
  // Index i of the pixels names map entry i - first; entries past index 255 are never used.
  if (st.mapFirst >= 256) return GBM_ERR_OK;
  // Keeps both raw and the palette within bounds: a map of 20 entries starting at 250 yields count
  // 6, for indices 250 to 255.
  int count = st.mapLength < 256 - st.mapFirst ? st.mapLength : 256 - st.mapFirst;
  int entry = (st.mapBits + 7) / 8;
  uint8_t raw[256 * 4];
  if (ReadAt(fd, st.mapOffset, raw, size_t(count) * size_t(entry)) != GBM_ERR_OK) return GBM_ERR_READ;
  for (int i = 0; i < count; ++i) {
    const uint8_t *e = raw + i * entry;
    uint8_t bgr[3];
    if (entry == 2) From555(Le16(e), bgr);
    else std::memcpy(bgr, e, 3);
    palette[st.mapFirst + i] = {bgr[2], bgr[1], bgr[0]};
  }
  return GBM_ERR_OK;
}

// Pixels in file order, whatever the packets.
class PixelSource {
 public:
  PixelSource(int fd, uint64_t offset, bool rle, size_t pixelBytes) : in_(fd, offset), rle_(rle), size_(pixelBytes) {}
  bool Next(uint8_t *dst, size_t count) {
    if (!rle_) return in_.Read(dst, count * size_);
    // A packet may hold more pixels than the caller wants, so left_, repeat_ and value_ carry the
    // rest over to the next call. With rows of 10 pixels, a run of 16 gives 10 to the first row
    // and 6 to the second.
    while (count > 0) {
      if (left_ == 0) {
        uint8_t b = in_.Byte();
        if (in_.Failed()) return false;
        // The low seven bits store the count less one: 0x83 announces 4 repeats of one pixel, 0x03
        // announces 4 separate pixels. left_ is thus at least 1 and the loop moves on.
        left_ = (b & 0x7F) + 1u;
        repeat_ = (b & 0x80) != 0;
        if (repeat_ && !in_.Read(value_, size_)) return false;
      }
      size_t take = left_ < count ? left_ : count;
      if (repeat_) {
        for (size_t i = 0; i < take; ++i, dst += size_) std::memcpy(dst, value_, size_);
      } else {
        if (!in_.Read(dst, take * size_)) return false;
        dst += take * size_;
      }
      left_ -= take;
      count -= take;
    }
    return true;
  }

 private:
  Reader in_;
  bool rle_;
  size_t size_;
  size_t left_ = 0;
  bool repeat_ = false;
  // Holds the widest pixel ReadHeader accepts, 32 bits.
  uint8_t value_[4] = {};
};

void ReverseRow(uint8_t *row, int w, size_t pixelBytes) {
  // The middle pixel of an odd width stays in place.
  for (int a = 0, b = w - 1; a < b; ++a, --b)
    for (size_t k = 0; k < pixelBytes; ++k) std::swap(row[size_t(a) * pixelBytes + k], row[size_t(b) * pixelBytes + k]);
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  const auto &st = *Private<TgaState>(header);
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, header->bpp);
  // Rounds up, so 15-bit pixels take two bytes.
  const size_t pixelBytes = size_t(st.pixelBits + 7) / 8;
  PixelSource src(fd, st.dataOffset, st.rle, pixelBytes);
  std::vector<uint8_t> line(size_t(w) * pixelBytes);
  for (int y = 0; y < h; ++y) {
    // Rows before y are already stored. A row cut short is left in line and does not reach the
    // buffer.
    if (!src.Next(line.data(), size_t(w))) return TruncatedRows(st.errok, data, stride, h, y, st.topDown);
    if (st.rightToLeft) ReverseRow(line.data(), w, pixelBytes);
    uint8_t *row = RowAt(data, stride, h, y, st.topDown);
    // Must come before the pixels: where they fill the stride, these four bytes belong to them and
    // clearing afterwards would wipe them.
    std::memset(row + stride - 4, 0, 4);  // the padding
    const uint8_t *p = line.data();
    if (header->bpp == 8) {
      std::memcpy(row, p, size_t(w));
    } else if (pixelBytes == 2 && st.type == kGrey) {
      // Each pair is grey, then alpha.
      for (int x = 0; x < w; ++x, p += 2) {
        row[3 * x] = Blend(p[0], p[1], st.background.b);
        row[3 * x + 1] = Blend(p[0], p[1], st.background.g);
        row[3 * x + 2] = Blend(p[0], p[1], st.background.r);
      }
    } else if (pixelBytes == 2) {
      for (int x = 0; x < w; ++x, p += 2) From555(Le16(p), row + 3 * x);
    } else if (pixelBytes == 3) {
      std::memcpy(row, p, size_t(w) * 3);
    } else if (st.alpha) {
      BlendRowBgra(p, row, w, st.background);
    } else {
      for (int x = 0; x < w; ++x, p += 4) std::memcpy(row + 3 * x, p, 3);
    }
  }
  return GBM_ERR_OK;
}

// Run-length packets of one row (packets never cross rows, so readers that want that are served).
void EncodeRow(Writer &out, const uint8_t *row, int w, size_t size) {
  int x = 0;
  while (x < w) {
    // Stops at 128, the most a packet's seven-bit count can express. A run of 300 equal pixels
    // becomes packets of 128, 128 and 44.
    int run = 1;
    while (x + run < w && run < 128 && std::memcmp(row + size_t(x) * size, row + size_t(x + run) * size, size) == 0) ++run;
    if (run > 1) {
      out.Byte(uint8_t(0x80 | (run - 1)));
      out.Put(row + size_t(x) * size, size);
      x += run;
      continue;
    }
    // The first pixel is known to differ from its successor, or the run above would have taken it.
    // The literal grows until the next pixel begins a pair: A B C C C gives 0x01 A B, then 0x82 C.
    // The test against w keeps the comparison inside the row.
    int lit = 1;
    while (x + lit < w && lit < 128 &&
           !(x + lit + 1 < w && std::memcmp(row + size_t(x + lit) * size, row + size_t(x + lit + 1) * size, size) == 0))
      ++lit;
    out.Byte(uint8_t(lit - 1));
    out.Put(row + size_t(x) * size, size_t(lit) * size);
    x += lit;
  }
}

GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette, const uint8_t *data,
              const Options &options) {
  const int w = header->w, h = header->h, bpp = header->bpp;
  const bool rle = options.Has("rle");
  // The descriptor in hd[17] stays zero: no alpha, left to right, bottom-up. ReadData takes that
  // to mean the buffer's own row order, so rows are written below without reordering.
  uint8_t hd[18] = {};
  hd[1] = bpp == 8 ? 1 : 0;
  hd[2] = uint8_t((bpp == 8 ? kMapped : kTrue) | (rle ? kRle : 0));
  if (bpp == 8) {
    hd[5] = 0;  // 256 entries
    hd[6] = 1;
    hd[7] = 24;
  }
  // Sizes are stored low byte first in 16 bits: a width of 640 becomes 0x80, 0x02.
  hd[12] = uint8_t(w);
  hd[13] = uint8_t(w >> 8);
  hd[14] = uint8_t(h);
  hd[15] = uint8_t(h >> 8);
  hd[16] = uint8_t(bpp);
  Writer out(fd);
  out.Put(hd, sizeof(hd));
  if (bpp == 8)
    for (int i = 0; i < 256; ++i) {
      // Blue goes first, as ReadPalette expects of 24-bit entries.
      out.Byte(palette[i].b);
      out.Byte(palette[i].g);
      out.Byte(palette[i].r);
    }
  const size_t stride = Stride(w, bpp), size = size_t(bpp / 8);
  for (int y = 0; y < h && !out.Failed(); ++y) {
    // Only w * size bytes of the row are written; the stride's padding has no place in the file.
    const uint8_t *row = data + stride * size_t(y);
    if (rle) EncodeRow(out, row, w, size);
    else out.Put(row, size_t(w) * size);
  }
  // The loop ends early once a write has failed, so the outcome of the whole image is taken from
  // here.
  return out.Finish();
}

}  // namespace

const Format kTgaFormat = {"Targa", "Truevision Targa image", "TGA VST AFI", GBM_FT_W8 | GBM_FT_W24, ReadHeader,
                           ReadPalette, ReadData, Write};

}  // namespace codec
