// Windows and OS/2 bitmaps: every information header from the 12-byte core one to the 124-byte
// one; 1, 2, 4, 8, 16, 24 and 32 bits; RLE4, RLE8 and bit fields; rows bottom-up or top-down.
// 2-bit pixels are delivered as 4 bits, 16 and 32-bit pixels as 24 bits; an alpha channel is ignored, as most writers
// leave it zero. Written uncompressed with a 40-byte header at 1, 4, 8 and 24 bits.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "format.h"
#include "io.h"
#include "pixels.h"

namespace codec {
namespace {

// Decodes a bitmap in three calls that share one BmpState, and writes one without it. ReadHeader
// parses the headers, settles where palette and pixels lie and leaves its findings in the header's
// private area; ReadPalette and ReadData depend on that state, so they must follow it. ReadData
// hands the pixels to one of four readers: run-length, bit-field, 2-bit or straight. All four
// deliver rows bottom-up, with 24-bit pixels as blue, green, red, and Write stores that same
// layout unchanged. The functions are reached through the table at the end.
enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

// One colour's place in a 16 or 32-bit pixel. The mask 0x03E0 gives shift 5 and bits 5; an empty
// mask gives bits 0, which Extract must test for.
struct Channel {
  uint32_t mask;
  int shift;  // of the lowest bit of the mask
  int bits;   // width of the mask
};

// What ReadHeader learned and the later calls need. Both offsets count from the start of the file.
struct BmpState {
  uint32_t dataOffset;
  uint32_t paletteOffset;
  int paletteCount;
  int paletteEntrySize;  // 3 for the core header, else 4
  // Depth in the file, which differs from the header's bpp for 2, 16 and 32-bit files; it chooses
  // the reader and the size of a source row.
  int fileBpp;
  uint32_t compression;
  bool topDown;
  // Set by the "errok" option: compressed data that ends early then counts as success, and the
  // other readers pass it on to their truncation helpers.
  bool errok;
  Channel channels[3];  // red, green, blue
};


// A mask must be one run of bits inside the pixel; an empty mask gives a zero channel.
bool MakeChannel(uint32_t mask, int fileBpp, Channel *c) {
  c->mask = mask;
  c->shift = 0;
  c->bits = 0;
  if (mask == 0) return true;
  if (fileBpp == 16 && mask > 0xFFFF) return false;
  // Ends because the mask is not zero here.
  while (!(mask & 1)) {
    mask >>= 1;
    ++c->shift;
  }
  // With the low zeros gone, a single run of ones has no bit in common with itself plus one: 0x1F
  // & 0x20 is 0, while 0x05 & 0x06 is 4 and is refused.
  if (mask & (mask + 1)) return false;
  while (mask) {
    mask >>= 1;
    ++c->bits;
  }
  return true;
}

inline uint8_t Extract(uint32_t pixel, const Channel &c) {
  // Without this, an absent channel would divide by a maximum of 0 below.
  if (c.bits == 0) return 0;
  uint32_t v = (pixel & c.mask) >> c.shift;
  // Wide channels keep their top eight bits: a 10-bit value loses its lowest two.
  if (c.bits >= 8) return uint8_t(v >> (c.bits - 8));
  uint32_t max = (1u << c.bits) - 1;
  // Narrow channels are scaled with rounding so that their maximum becomes 255: of 5 bits, 31
  // gives 255 and 16 gives (16 * 255 + 15) / 31 = 132.
  return uint8_t((v * 255 + max / 2) / max);
}

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  // Room for the 14-byte file header and the largest information header. A small bitmap may be
  // shorter than this as a whole, so a short read is judged by the byte count and is no fault in
  // itself.
  uint8_t buf[14 + 124] = {};
  ssize_t got = ReadUpTo(fd, 0, buf, sizeof(buf));
  if (got < 0) return Because(GBM_ERR_READ, std::string("the file cannot be read: ") + std::strerror(errno));
  if (got < 14 + 12)
    return got >= 2 && buf[0] == 'B' && buf[1] == 'M'
               ? Because(GBM_ERR_READ, "truncated: the file ends inside the bitmap's header, at byte " + std::to_string(got))
               : GBM_ERR_BAD_MAGIC;
  if (buf[0] != 'B' || buf[1] != 'M') return GBM_ERR_BAD_MAGIC;
  uint32_t offBits = Le32(buf + 10);
  uint32_t infoSize = Le32(buf + 14);
  bool core = infoSize == 12;
  // Sizes from 16 to 64 count as OS/2 headers, except 40, 52 and 56, which are Windows ones.
  bool os2v2 = infoSize >= 16 && infoSize <= 64 && infoSize != 40 && infoSize != 52 && infoSize != 56;
  if (!core && !os2v2 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
    return Because(GBM_ERR_BAD_MAGIC, "an information header of " + std::to_string(infoSize) + " bytes is not one a bitmap has");
  if (uint64_t(got) < 14 + uint64_t(infoSize))
    return Because(GBM_ERR_READ, "truncated: the file ends inside the bitmap's header, at byte " + std::to_string(got));
  // Fields a short header lacks read as zero.
  std::memset(buf + 14 + infoSize, 0, sizeof(buf) - 14 - infoSize);
  const uint8_t *info = buf + 14;

  auto *st = Private<BmpState>(header);
  *st = BmpState{};
  st->errok = options.Has("errok");
  int64_t w, h;
  if (core) {
    // The core header has unsigned 16-bit sizes, so such a bitmap can never come out as top-down.
    w = Le16(info + 4);
    h = Le16(info + 6);
    st->fileBpp = Le16(info + 10);
  } else {
    w = int32_t(Le32(info + 4));
    h = int32_t(Le32(info + 8));
    st->fileBpp = Le16(info + 14);
    st->compression = Le32(info + 16);  // zero beyond a 16-byte header, as the buffer was zeroed
  }
  // A negative height marks rows stored from the top. As h has 64 bits, even the lowest 32-bit
  // value can be negated.
  if (h < 0) {
    st->topDown = true;
    h = -h;
  }
  if (w < 1 || h < 1 || w > GBM_MAX_DIMENSION || h > GBM_MAX_DIMENSION)
    return Because(GBM_ERR_BAD_SIZE, "a bitmap of " + std::to_string(w) + " x " + std::to_string(h) + " pels");

  int bpp = st->fileBpp;
  uint32_t comp = st->compression;
  const std::string bits = "bit count " + std::to_string(bpp);
  // Must come before the switch, where an OS/2 value of 3 would be taken for kBitfields.
  if (os2v2 && comp >= 3) return Because(GBM_ERR_NOT_SUPP, "OS/2 compression " + std::to_string(comp));  // Huffman, RLE24
  switch (comp) {
    case kRgb:
      if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Because(GBM_ERR_READ, bits + " is not one a bitmap has");
      break;
    case kRle8:
    case kRle4:
      if (bpp != (comp == kRle8 ? 8 : 4)) return Because(GBM_ERR_READ, bits + " with run-length compression");
      // Compressed bitmaps are bottom-up by definition.
      if (st->topDown) return Because(GBM_ERR_READ, "a top-down bitmap with run-length compression");
      break;
    case kBitfields:
    case kAlphaBitfields:
      if (bpp != 16 && bpp != 32) return Because(GBM_ERR_READ, bits + " with bit-field masks");
      break;
    default:
      // Embedded JPEG or PNG, and unknown methods.
      return Because(GBM_ERR_NOT_SUPP, "compression method " + std::to_string(comp));
  }

  uint64_t paletteOffset = 14 + uint64_t(infoSize);
  uint32_t masks[3] = {0, 0, 0};
  if (comp == kBitfields || comp == kAlphaBitfields) {
    // From 52 bytes on, the masks are part of the header. With the 40-byte header they follow it,
    // and the palette offset moves past them: by 12 bytes, or by 16 when there is an alpha mask
    // too.
    if (infoSize >= 52) {
      masks[0] = Le32(info + 40);
      masks[1] = Le32(info + 44);
      masks[2] = Le32(info + 48);
    } else {
      uint8_t m[12];
      if (ReadAt(fd, paletteOffset, m, sizeof(m)) != GBM_ERR_OK) return GBM_ERR_READ;
      masks[0] = Le32(m);
      masks[1] = Le32(m + 4);
      masks[2] = Le32(m + 8);
      paletteOffset += comp == kAlphaBitfields ? 16 : 12;
    }
  } else if (bpp == 16) {
    // Plain 16-bit pixels hold five bits per colour, with the top bit unused. Filling in masks
    // here lets ReadBitfields serve plain and masked files alike.
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bpp == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  for (int i = 0; i < 3; ++i)
    if (!MakeChannel(masks[i], bpp, &st->channels[i])) return Because(GBM_ERR_NOT_SUPP, "colour masks that are not contiguous bits");

  st->paletteEntrySize = core ? 3 : 4;
  st->paletteOffset = uint32_t(paletteOffset);
  if (bpp <= 8) {
    uint32_t count = core || infoSize < 36 ? 0 : Le32(info + 32);
    uint32_t max = 1u << bpp;
    // Zero stands for a full palette, and a larger count is cut to it. ReadPalette relies on this
    // limit: 256 entries of 4 bytes just fill its buffer.
    if (count == 0 || count > max) count = max;
    // A palette ends where the pixels start (short palettes in core headers rely on it).
    if (offBits > paletteOffset) {
      // For a core header at 8 bits the palette starts at byte 26; with pixels at byte 74 there is
      // room for 48 / 3 = 16 entries, not 256.
      uint64_t room = (offBits - paletteOffset) / uint64_t(st->paletteEntrySize);
      if (room < count) count = uint32_t(room);
    }
    st->paletteCount = int(count);
  }
  int64_t fileSize = FileSize(fd);
  // Without an offset in the file, the pixels are taken to follow the palette: 54 + 256 * 4 = 1078
  // for a 40-byte header at 8 bits. Above 8 bits paletteCount is still 0.
  st->dataOffset = offBits != 0 ? offBits : uint32_t(paletteOffset) + uint32_t(st->paletteCount * st->paletteEntrySize);
  // A negative size skips this test.
  if (fileSize >= 0 && st->dataOffset >= uint64_t(fileSize))
    return Because(GBM_ERR_READ, "truncated: the pixel data would start at byte " + std::to_string(st->dataOffset) +
                                     " of a file of " + std::to_string(fileSize));

  header->w = int(w);
  header->h = int(h);
  // The depth the caller receives; the file's own stays in fileBpp.
  header->bpp = bpp == 2 ? 4 : bpp <= 8 ? bpp : 24;
  return GBM_ERR_OK;
}

// Fills 1 << bpp entries, so it is meant for images of up to 8 bits. Entries the file lacks stay
// black: a 2-bit file supplies at most 4 of the 16.
GBM_ERR ReadPalette(int fd, GbmImageHeader *header, GbmPaletteEntry *palette) {
  const auto *st = Private<BmpState>(header);
  int n = 1 << header->bpp;
  std::memset(palette, 0, sizeof(GbmPaletteEntry) * size_t(n));
  uint8_t raw[256 * 4];
  size_t bytes = size_t(st->paletteCount) * size_t(st->paletteEntrySize);
  if (ReadAt(fd, st->paletteOffset, raw, bytes) != GBM_ERR_OK) return GBM_ERR_READ;
  for (int i = 0; i < st->paletteCount; ++i) {
    const uint8_t *e = raw + i * st->paletteEntrySize;
    // The file stores blue first; the fourth byte of a 4-byte entry is passed over.
    palette[i] = {e[2], e[1], e[0]};
  }
  return GBM_ERR_OK;
}

// Swaps rows in pairs from both ends inwards; the middle row of an odd height stays where it is.
void ReverseRows(uint8_t *data, size_t stride, int h) {
  std::vector<uint8_t> tmp(stride);
  for (int top = h - 1, bottom = 0; bottom < top; --top, ++bottom) {
    uint8_t *a = data + stride * size_t(bottom);
    uint8_t *b = data + stride * size_t(top);
    std::memcpy(tmp.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, tmp.data(), stride);
  }
}

// Rows already in the buffer's layout: one read straight into the buffer.
GBM_ERR ReadStraight(int fd, const BmpState &st, const GbmImageHeader &header, uint8_t *data) {
  size_t stride = Stride(header.w, header.bpp);
  size_t total = stride * size_t(header.h);
  ssize_t got = ReadUpTo(fd, st.dataOffset, data, total);
  GBM_ERR rc = GBM_ERR_OK;
  if (got != ssize_t(total)) rc = Truncated(st.errok, data, got > 0 ? size_t(got) : 0, total);
  // Runs after a tolerated short read too, so that the rows that were read still reach their
  // places.
  if (rc == GBM_ERR_OK && st.topDown) ReverseRows(data, stride, header.h);
  return rc;
}

// Source and target rows differ in stride, so rows are read one at a time. RowAt is told the
// direction, which makes a reversing pass needless.
GBM_ERR ReadTwoBit(int fd, const BmpState &st, const GbmImageHeader &header, uint8_t *data) {
  const int w = header.w, h = header.h;
  size_t stride = Stride(w, 4);
  std::vector<uint8_t> row(Stride(w, 2));
  Reader in(fd, st.dataOffset);
  for (int y = 0; y < h; ++y) {
    if (!in.Read(row.data(), row.size())) return TruncatedRows(st.errok, data, stride, h, y, st.topDown);
    Expand2To4(row.data(), w, RowAt(data, stride, h, y, st.topDown));
  }
  return GBM_ERR_OK;
}

GBM_ERR ReadBitfields(int fd, const BmpState &st, const GbmImageHeader &header, uint8_t *data) {
  const int w = header.w, h = header.h;
  size_t stride = Stride(w, 24);
  std::vector<uint8_t> row(Stride(w, st.fileBpp));
  Reader in(fd, st.dataOffset);
  const Channel &r = st.channels[0], &g = st.channels[1], &b = st.channels[2];
  for (int y = 0; y < h; ++y) {
    if (!in.Read(row.data(), row.size())) return TruncatedRows(st.errok, data, stride, h, y, st.topDown);
    uint8_t *out = RowAt(data, stride, h, y, st.topDown);
    const uint8_t *p = row.data();
    for (int x = 0; x < w; ++x, out += 3) {
      uint32_t v;
      if (st.fileBpp == 16) {
        v = Le16(p);
        p += 2;
      } else {
        v = Le32(p);
        p += 4;
      }
      out[0] = Extract(v, b);
      out[1] = Extract(v, g);
      out[2] = Extract(v, r);
    }
    // The loop left out just past the last pixel, so this clears the padding at the row's end.
    std::memset(out, 0, stride - size_t(w) * 3);
  }
  return GBM_ERR_OK;
}

// Handles 8 and 4 bits only, the two run-length depths. At 4 bits an even x is the high half of
// its byte, and the other half is kept: x = 5 changes the low half of byte 2.
inline void SetPixel(uint8_t *row, int x, int bpp, uint8_t v) {
  if (bpp == 8) {
    row[x] = v;
  } else if (x & 1) {
    row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F));
  } else {
    row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | (v << 4));
  }
}

// Compressed data that ends before its end-of-bitmap mark.
GBM_ERR RleEnded(const BmpState &st, int y, int h) {
  // ReadRle has cleared the buffer beforehand, so an accepted short image shows index 0 wherever
  // nothing was decoded.
  if (st.errok) return GBM_ERR_OK;
  return Because(GBM_ERR_READ, "truncated: the compressed data ends in row " + std::to_string(y + 1) + " of " + std::to_string(h));
}

// RLE8 and RLE4. Runs and literals are clipped at the row's end; a delta or an end of line
// past the top ends the image. Pixels that the data skips stay index 0.
GBM_ERR ReadRle(int fd, const BmpState &st, const GbmImageHeader &header, uint8_t *data) {
  const int w = header.w, h = header.h, bpp = header.bpp;
  size_t stride = Stride(w, bpp);
  std::memset(data, 0, stride * size_t(h));
  Reader in(fd, st.dataOffset);
  int x = 0, y = 0;
  uint8_t literal[256];
  while (y < h) {
    uint8_t count = in.Byte();
    uint8_t value = in.Byte();
    if (in.Failed()) return RleEnded(st, y, h);
    // Row 0 is the bottom one, as ReadHeader refuses top-down files with compression. The pointer
    // is made anew for each code, after the loop has checked y, since a delta may have moved y
    // past the top.
    uint8_t *row = data + stride * size_t(y);
    if (count > 0) {
      // A 4-bit run alternates the two halves of value, starting with the high one whatever x is:
      // 0x12 gives 1, 2, 1, 2.
      for (int i = 0; i < count && x < w; ++i, ++x)
        SetPixel(row, x, bpp, bpp == 8 ? value : uint8_t((i & 1) ? value & 0x0F : value >> 4));
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      int dx = in.Byte();
      int dy = in.Byte();
      if (in.Failed()) return RleEnded(st, y, h);
      // May leave x beyond the row; the loops that set pixels then do nothing until an end of line
      // resets it.
      x += dx;
      y += dy;
    } else {
      size_t bytes = bpp == 8 ? value : (size_t(value) + 1) / 2;
      // Literals are padded to an even length: 5 pixels at 4 bits take 3 bytes and are read as 4.
      // The most, 255 pixels at 8 bits, becomes 256 and just fills the buffer. Reading it whole
      // before clipping keeps the next code in step.
      size_t padded = (bytes + 1) & ~size_t(1);
      if (!in.Read(literal, padded)) {
        // The part of the literal that was there is lost; what came before stays.
        return RleEnded(st, y, h);
      }
      for (int i = 0; i < value && x < w; ++i, ++x) {
        uint8_t v = bpp == 8 ? literal[i] : uint8_t((i & 1) ? literal[i >> 1] & 0x0F : literal[i >> 1] >> 4);
        SetPixel(row, x, bpp, v);
      }
    }
  }
  return GBM_ERR_OK;
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  const auto &st = *Private<BmpState>(header);
  // Compression is tested first, because such files have 4 or 8 bits and would otherwise fall
  // through to ReadStraight.
  if (st.compression == kRle8 || st.compression == kRle4) return ReadRle(fd, st, *header, data);
  if (st.fileBpp == 16 || st.fileBpp == 32) return ReadBitfields(fd, st, *header, data);
  if (st.fileBpp == 2) return ReadTwoBit(fd, st, *header, data);
  return ReadStraight(fd, st, *header, data);
}

GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette, const uint8_t *data,
              const Options &) {
  const int bpp = header->bpp;
  const uint32_t colours = bpp == 24 ? 0 : 1u << bpp;
  const uint64_t imageBytes = uint64_t(Stride(header->w, bpp)) * uint64_t(header->h);
  const uint32_t offBits = 14 + 40 + 4 * colours;
  // The file size is stored in 32 bits, so a larger image is refused before anything is written.
  if (offBits + imageBytes > 0xFFFFFFFFull) return GBM_ERR_BAD_SIZE;
  Writer out(fd);
  out.Byte('B');
  out.Byte('M');
  out.Le32(uint32_t(offBits + imageBytes));
  out.Le32(0);
  out.Le32(offBits);
  out.Le32(40);
  out.Le32(uint32_t(header->w));
  // A positive height declares the rows bottom-up, which is how data holds them.
  out.Le32(uint32_t(header->h));
  out.Le16(1);
  out.Le16(uint16_t(bpp));
  out.Le32(kRgb);
  out.Le32(uint32_t(imageBytes));
  out.Le32(2835);  // 72 dots per inch
  out.Le32(2835);
  out.Le32(colours);
  out.Le32(colours);
  for (uint32_t i = 0; i < colours; ++i) {
    out.Byte(palette[i].b);
    out.Byte(palette[i].g);
    out.Byte(palette[i].r);
    out.Byte(0);
  }
  // Rows go out as they lie in memory, padding included, so imageBytes is counted in whole
  // strides.
  out.Put(data, size_t(imageBytes));
  return out.Finish();
}

}  // namespace

// The four GBM_FT_W flags match the depths Write can lay out; a new depth needs a change in both
// places.
const Format kBmpFormat = {"Bitmap", "Windows or OS/2 bitmap", "BMP VGA BGA RLE DIB RL4 RL8",
                           GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8 | GBM_FT_W24, ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
