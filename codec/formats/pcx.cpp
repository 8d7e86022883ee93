// PC Paintbrush images: 1 bit in 1 to 4 planes, 2 and 4 bits in one plane, 8 bits with the
// 256-colour palette at the end, and 8 bits in 3 or 4 planes (the fourth plane is ignored).
// Run-length encoded or plain; runs may cross lines, as some writers let them.
// A one-plane 1-bit file is black (0) and white (1), as other readers assume.
// Written run-length encoded: 1 bit (a black and white palette; other 1-bit palettes as four
// planes, which keep the colours), 4 bits as 4 planes, 8 bits, 24 bits as 3 planes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "format.h"
#include "io.h"
#include "pixels.h"

namespace codec {
namespace {

// ReadHeader fills this once; ReadPalette and ReadData work from it and don't parse the header
// again.
struct PcxState {
  uint8_t headerPalette[48];
  uint8_t palette[768];  // the 256-colour palette at the end of 8-bit files
  bool hasPalette;
  // bytesPerLine is the length of one plane's line, so a whole scan line takes bytesPerLine *
  // planes bytes.
  int bits, planes, bytesPerLine;
  bool encoded;
  bool errok;
};

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  uint8_t h[128];
  ssize_t got = ReadUpTo(fd, 0, h, sizeof(h));
  if (got < 0) return GBM_ERR_READ;
  // The first byte alone decides the format, so a short file that starts with 0x0A is reported as
  // truncated and not as some other format.
  if (got < 1 || h[0] != 0x0A) return GBM_ERR_BAD_MAGIC;
  if (got < 128) return Because(GBM_ERR_READ, "truncated: the file ends inside the PCX header, at byte " + std::to_string(got));
  if (h[2] > 1) return Because(GBM_ERR_BAD_MAGIC, "encoding " + std::to_string(h[2]));
  auto *st = Private<PcxState>(header);
  *st = PcxState{};
  st->errok = options.Has("errok");
  st->encoded = h[2] == 1;
  st->bits = h[3];
  st->planes = h[65];
  st->bytesPerLine = Le16(h + 66);
  std::memcpy(st->headerPalette, h + 16, 48);
  // The corners are inclusive: xmin 0 and xmax 639 make a width of 640. Equal corners are valid
  // and give one pixel.
  int xmin = Le16(h + 4), ymin = Le16(h + 6), xmax = Le16(h + 8), ymax = Le16(h + 10);
  if (xmax < xmin || ymax < ymin) return GBM_ERR_BAD_SIZE;
  int w = xmax - xmin + 1, hgt = ymax - ymin + 1;

  int bits = st->bits, planes = st->planes, bpp;
  // Two to four planes give indices below 16, so they are delivered as 4 bits, as are 2-bit
  // pixels.
  if (bits == 1 && planes >= 1 && planes <= 4) bpp = planes == 1 ? 1 : 4;
  else if ((bits == 2 || bits == 4) && planes == 1) bpp = 4;
  else if (bits == 8 && planes == 1) bpp = 8;
  else if (bits == 8 && (planes == 3 || planes == 4)) bpp = 24;
  else return Because(GBM_ERR_NOT_SUPP, std::to_string(planes) + " planes of " + std::to_string(bits) + " bits");
  // ReadData indexes each plane line by x with no further check, so the line must hold w pixels:
  // 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes. Longer, padded lines are accepted.
  if (st->bytesPerLine < (w * bits + 7) / 8)
    return Because(GBM_ERR_READ, std::to_string(st->bytesPerLine) + " bytes a line for " + std::to_string(w) + " pels");

  if (bpp == 8) {
    int64_t size = FileSize(fd);
    uint8_t mark = 0;
    // The palette is the last 768 bytes, preceded by a 0x0C mark, 769 in all; the size test keeps
    // it clear of the 128-byte header. If a check or read fails, hasPalette stays false and
    // ReadPalette delivers greys.
    if (size >= 128 + 769 && ReadAt(fd, uint64_t(size) - 769, &mark, 1) == GBM_ERR_OK && mark == 0x0C)
      st->hasPalette = ReadAt(fd, uint64_t(size) - 768, st->palette, sizeof(st->palette)) == GBM_ERR_OK;
  }
  header->w = w;
  header->h = hgt;
  header->bpp = bpp;
  return GBM_ERR_OK;
}

GBM_ERR ReadPalette(int, GbmImageHeader *header, GbmPaletteEntry *palette) {
  const auto &st = *Private<PcxState>(header);
  if (header->bpp == 8) {
    if (!st.hasPalette) {
      GreyPalette(palette, 8);
      return GBM_ERR_OK;
    }
    const uint8_t *raw = st.palette;
    for (int i = 0; i < 256; ++i) palette[i] = {raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]};
    return GBM_ERR_OK;
  }
  const uint8_t *p = st.headerPalette;
  // n is 2 or 16 here, and 16 entries of 3 bytes use exactly the 48 bytes of headerPalette.
  int n = 1 << header->bpp;
  for (int i = 0; i < n; ++i) palette[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
  if (header->bpp == 1) {
    palette[0] = {0, 0, 0};
    palette[1] = {255, 255, 255};
  }
  return GBM_ERR_OK;
}

// Decodes the run-length stream; a run may carry on into the next line.
class Decoder {
 public:
  Decoder(int fd, bool encoded) : in_(fd, 128), encoded_(encoded) {}
  // Fills dst with n bytes, or returns false when the input ends first, leaving dst partly filled.
  // What is left of a run stays in run_ and value_ for the next call: with n = 4 and a run of 6,
  // this call takes 4 bytes and the next starts with the other 2.
  bool Line(uint8_t *dst, size_t n) {
    if (!encoded_) return in_.Read(dst, n);
    size_t i = 0;
    while (i < n) {
      if (run_ == 0) {
        uint8_t b = in_.Byte();
        if (in_.Failed()) return false;
        // Two set top bits mark a count in the low six: 0xC5 0x07 stands for five bytes of 7. A
        // count of zero uses up its value byte and stores nothing, and the loop goes on to the
        // next code.
        if ((b & 0xC0) == 0xC0) {
          run_ = b & 0x3F;
          value_ = in_.Byte();
          if (in_.Failed()) return false;
        } else {
          run_ = 1;
          value_ = b;
        }
      }
      size_t take = run_ < n - i ? run_ : n - i;
      std::memset(dst + i, value_, take);
      i += take;
      run_ -= take;
    }
    return true;
  }

 private:
  Reader in_;
  bool encoded_;
  size_t run_ = 0;
  uint8_t value_ = 0;
};

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  const auto &st = *Private<PcxState>(header);
  const int w = header->w, h = header->h, bpp = header->bpp;
  const size_t stride = Stride(w, bpp);
  const size_t bpl = size_t(st.bytesPerLine);
  // Holds the planes of one scan line one after another; they are decoded in a single call, so a
  // run may cross from plane to plane too.
  std::vector<uint8_t> line(bpl * size_t(st.planes));
  Decoder dec(fd, st.encoded);
  for (int y = 0; y < h; ++y) {
    if (!dec.Line(line.data(), line.size())) return TruncatedRows(st.errok, data, stride, h, y, true);
    uint8_t *row = RowAt(data, stride, h, y, true);
    // Zeroes the padding, and the plane branch below needs it as well because it ORs its nibbles
    // into the row.
    std::memset(row, 0, stride);
    if (bpp == 24) {
      for (int x = 0; x < w; ++x) {
        // The planes come as red, green, blue, while the buffer wants B,G,R, so blue is taken from
        // the third plane.
        row[3 * x] = line[2 * bpl + size_t(x)];
        row[3 * x + 1] = line[bpl + size_t(x)];
        row[3 * x + 2] = line[size_t(x)];
      }
    } else if (st.planes == 1 && st.bits != 2) {
      // The file packs these pixels as the buffer does, most significant bits first, so the bytes
      // are copied without the line's padding.
      std::memcpy(row, line.data(), (size_t(w) * size_t(st.bits) + 7) / 8);
      // Clears the bits after the last pixel: a width of 10 leaves 2 pixels in the last byte, and
      // the mask is 0xC0.
      if (bpp == 1 && w % 8) row[(w - 1) / 8] &= uint8_t(0xFF << (8 - w % 8));
    } else if (st.bits == 2) {
      Expand2To4(line.data(), w, row);
    } else {
      // Bit planes: plane p holds bit p of each pixel's index.
      for (int x = 0; x < w; ++x) {
        int v = 0;
        // Pixel 9 is bit 6 of byte 1 in each plane; set in planes 0 and 2 only, it gives index 5.
        // Even pixels then go to the high nibble.
        for (int p = 0; p < st.planes; ++p) v |= ((line[bpl * size_t(p) + size_t(x / 8)] >> (7 - x % 8)) & 1) << p;
        row[x / 2] |= uint8_t(v << (x % 2 ? 0 : 4));
      }
    }
  }
  return GBM_ERR_OK;
}

// One plane line, run-length encoded; runs stop at the line's end.
void EncodeLine(Writer &out, const uint8_t *src, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint8_t v = src[i];
    size_t run = 1;
    while (i + run < n && run < 63 && src[i + run] == v) ++run;
    // A lone byte of 0xC0 or above would read back as a count, so it is written as a run of one:
    // 7, 7, 7, 0xC5 becomes C3 07 C1 C5. Runs end at 63, the largest count six bits hold.
    if (run > 1 || (v & 0xC0) == 0xC0) {
      out.Byte(uint8_t(0xC0 | run));
      out.Byte(v);
    } else {
      out.Byte(v);
    }
    i += run;
  }
}

GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette, const uint8_t *data,
              const Options &) {
  const int w = header->w, h = header->h, bpp = header->bpp;
  auto is = [](const GbmPaletteEntry &e, uint8_t v) { return e.r == v && e.g == v && e.b == v; };
  // ReadPalette fixes index 0 as black, so a white-first picture is written with its bits flipped
  // and its palette entries swapped.
  const bool invert = bpp == 1 && is(palette[0], 255) && is(palette[1], 0);
  const bool mono = bpp == 1 && (invert || (is(palette[0], 0) && is(palette[1], 255)));
  const bool planar = bpp == 4 || (bpp == 1 && !mono);
  const int bits = bpp == 1 || bpp == 4 ? 1 : 8;
  const int planes = planar ? 4 : bpp == 24 ? 3 : 1;
  size_t bpl = (size_t(w) * size_t(bits) + 7) / 8;
  // Lines are even in length by the format's rule, but readers that place planes at the
  // unpadded length misread padded planes, so several planes go unpadded.
  if (planes == 1) bpl += bpl & 1;
  // The header stores the line length in 16 bits.
  if (bpl > 0xFFFF) return GBM_ERR_BAD_SIZE;
  uint8_t h128[128] = {};
  h128[0] = 0x0A;
  h128[1] = 5;
  h128[2] = 1;
  h128[3] = uint8_t(bits);
  // The minimum corner stays 0,0, so the maximum corner is the size less one.
  h128[8] = uint8_t(w - 1);
  h128[9] = uint8_t((w - 1) >> 8);
  h128[10] = uint8_t(h - 1);
  h128[11] = uint8_t((h - 1) >> 8);
  h128[12] = h128[14] = 72;
  if (bpp == 1 || bpp == 4) {
    int n = 1 << bpp;
    for (int i = 0; i < n; ++i) {
      const GbmPaletteEntry &e = palette[invert ? 1 - i : i];  // black first when inverted
      h128[16 + 3 * i] = e.r;
      h128[17 + 3 * i] = e.g;
      h128[18 + 3 * i] = e.b;
    }
  }
  h128[65] = uint8_t(planes);
  h128[66] = uint8_t(bpl);
  h128[67] = uint8_t(bpl >> 8);
  h128[68] = 1;  // colour
  Writer out(fd);
  out.Put(h128, sizeof(h128));
  const size_t stride = Stride(w, bpp);
  std::vector<uint8_t> line(bpl * size_t(planes));
  // The buffer is bottom-up and the file top-down, so the last buffer row is written first.
  for (int y = h - 1; y >= 0 && !out.Failed(); --y) {
    const uint8_t *row = data + stride * size_t(y);
    // The planar branch only sets bits, so the previous row's must be cleared; this also zeroes
    // the padding byte.
    std::fill(line.begin(), line.end(), 0);
    if (bpp == 24) {
      for (int x = 0; x < w; ++x) {
        line[size_t(x)] = row[3 * x + 2];
        line[bpl + size_t(x)] = row[3 * x + 1];
        line[2 * bpl + size_t(x)] = row[3 * x];
      }
    } else if (planar) {
      for (int x = 0; x < w; ++x) {
        // For a 1-bit picture v is 0 or 1, so only plane 0 receives bits and the other three stay
        // zero.
        int v = bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (row[x / 8] >> (7 - x % 8)) & 1;
        for (int p = 0; p < 4; ++p)
          if (v & (1 << p)) line[bpl * size_t(p) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
      }
    } else {
      size_t used = (size_t(w) * size_t(bpp) + 7) / 8;
      for (size_t i = 0; i < used; ++i) line[i] = invert ? uint8_t(~row[i]) : row[i];
      // Inverting turns zero padding bits into ones, so they are masked off after the flip.
      if (bpp == 1 && w % 8) line[used - 1] &= uint8_t(0xFF << (8 - w % 8));
    }
    // Each plane is encoded by itself, so a written run never crosses a plane or a line.
    for (int p = 0; p < planes; ++p) EncodeLine(out, line.data() + bpl * size_t(p), bpl);
  }
  // The mark and palette must be the last 769 bytes of the file, because ReadHeader finds them by
  // counting back from its end.
  if (bpp == 8) {
    out.Byte(0x0C);
    for (int i = 0; i < 256; ++i) {
      out.Byte(palette[i].r);
      out.Byte(palette[i].g);
      out.Byte(palette[i].b);
    }
  }
  return out.Finish();
}

}  // namespace

const Format kPcxFormat = {"PCX", "PC Paintbrush image", "PCX PCC", GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8 | GBM_FT_W24,
                           ReadHeader, ReadPalette, ReadData, Write};

}  // namespace codec
