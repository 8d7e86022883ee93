// Portable bitmaps, greymaps and pixmaps (P1 to P6, plain and raw). A bitmap reads as 1 bit
// (index 0 white, 1 black), a greymap as 8-bit grey, a pixmap as 24 bits; samples with a
// maximum other than 255 are scaled to 0..255 (two-byte samples first keep their high byte
// when the maximum is 65535, which is the same scaling). Every extension reads every kind; the
// extension says which kind is written: .pbm a bitmap, .pgm a greymap, .ppm a pixmap, and .pnm
// the smallest kind that holds the image exactly. A kind that cannot hold the image exactly
// (colours in a greymap, more than black and white in a bitmap) is refused, and each type
// flags only the depths its kind can take. "ascii" writes the plain forms.
#include <cstdio>
#include <cstring>
#include <vector>

#include "format.h"
#include "io.h"
#include "pixels.h"

namespace codec {
namespace {

struct PnmState {
  uint32_t dataOffset;
  int kind;  // 1..6 as in the magic number
  uint32_t maxval;
  bool errok;
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The next byte that is neither blank nor part of a comment; -1 at the end of the data.
int NextToken(Reader &in) {
  for (;;) {
    uint8_t c = in.Byte();
    if (in.Failed()) return -1;
    if (c == '#') {
      do c = in.Byte();
      while (!in.Failed() && c != '\n' && c != '\r');
    } else if (!IsSpace(c)) {
      return c;
    }
  }
}

bool SkipSpace(Reader &in) {
  if (NextToken(in) < 0) return false;
  in.Unread();
  return true;
}

// A decimal number after optional blanks and comments; false when absent or over limit.
bool Number(Reader &in, uint32_t limit, uint32_t *value) {
  if (!SkipSpace(in)) return false;
  uint64_t v = 0;
  int digits = 0;
  for (;;) {
    uint8_t c = in.Byte();
    if (in.Failed()) break;
    if (c < '0' || c > '9') {
      in.Unread();
      break;
    }
    v = v * 10 + uint64_t(c - '0');
    if (v > limit) return false;
    ++digits;
  }
  *value = uint32_t(v);
  return digits > 0;
}

GBM_ERR ReadHeader(const char *, int fd, GbmImageHeader *header, const Options &options) {
  Reader in(fd, 0, 4096);
  uint8_t p = in.Byte(), k = in.Byte();
  if (in.Failed() || p != 'P' || k < '1' || k > '6') return GBM_ERR_BAD_MAGIC;
  auto *st = Private<PnmState>(header);
  *st = PnmState{};
  st->errok = options.Has("errok");
  st->kind = k - '0';
  uint32_t w = 0, h = 0, maxval = 1;
  // Sizes past the viewer's limits parse, so that they are refused as sizes.
  if (!Number(in, 1u << 30, &w) || !Number(in, 1u << 30, &h))
    return Because(GBM_ERR_READ, in.Failed() ? "truncated: the file ends inside the header" : "a size in the header that is no number or too large");
  if (st->kind != 1 && st->kind != 4) {
    if (!Number(in, 65535, &maxval) || maxval == 0)
      return Because(GBM_ERR_READ, in.Failed() ? "truncated: the file ends inside the header" : "a largest sample value that is not 1 to 65535");
  }
  // Exactly one blank ends the header of the raw forms.
  uint8_t sep = in.Byte();
  if (in.Failed() && st->kind < 4) sep = ' ';  // a plain file may end right after its header
  if (!IsSpace(sep)) return Because(GBM_ERR_READ, in.Failed() ? "truncated: the file ends after its header" : "no blank after the header");
  st->maxval = maxval;
  if (in.Offset() > UINT32_MAX) return GBM_ERR_READ;  // comments that long are no header
  st->dataOffset = uint32_t(in.Offset());
  header->w = int(w);
  header->h = int(h);
  header->bpp = (st->kind == 1 || st->kind == 4) ? 1 : (st->kind == 2 || st->kind == 5) ? 8 : 24;
  return GBM_ERR_OK;
}

GBM_ERR ReadPalette(int, GbmImageHeader *header, GbmPaletteEntry *palette) {
  if (header->bpp == 1) {
    palette[0] = {255, 255, 255};
    palette[1] = {0, 0, 0};
  } else {
    GreyPalette(palette, 8);
  }
  return GBM_ERR_OK;
}

GBM_ERR ReadData(int fd, GbmImageHeader *header, uint8_t *data) {
  const auto &st = *Private<PnmState>(header);
  const int w = header->w, h = header->h;
  const size_t stride = Stride(w, header->bpp);
  const int channels = header->bpp == 24 ? 3 : 1;
  const size_t samples = size_t(w) * size_t(channels);
  const bool wide = st.maxval > 255;
  const uint32_t maxval = st.maxval;
  Reader in(fd, st.dataOffset);
  std::vector<uint8_t> raw(st.kind == 4 ? (size_t(w) + 7) / 8 : samples * (wide ? 2 : 1));
  std::vector<uint8_t> scale;
  if (maxval != 255 && st.kind != 1 && st.kind != 4) {
    scale.resize(size_t(maxval) + 1);
    for (uint32_t v = 0; v <= maxval; ++v) scale[v] = uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval);
  }
  for (int y = 0; y < h; ++y) {
    uint8_t *row = RowAt(data, stride, h, y, true);
    std::memset(row, 0, stride);
    if (st.kind == 4) {
      if (!in.Read(row, raw.size())) return TruncatedRows(st.errok, data, stride, h, y, true);
      continue;
    }
    if (st.kind == 1) {
      for (int x = 0; x < w; ++x) {
        int c = NextToken(in);
        if (c != '0' && c != '1') return TruncatedRows(st.errok, data, stride, h, y, true);
        if (c == '1') row[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
      continue;
    }
    if (st.kind == 2 || st.kind == 3) {
      for (size_t i = 0; i < samples; ++i) {
        uint32_t v;
        if (!Number(in, maxval, &v)) return TruncatedRows(st.errok, data, stride, h, y, true);
        row[i] = scale.empty() ? uint8_t(v) : scale[v];
      }
    } else {
      if (!in.Read(raw.data(), raw.size())) return TruncatedRows(st.errok, data, stride, h, y, true);
      if (wide) {
        for (size_t i = 0; i < samples; ++i) {
          uint32_t v = (uint32_t(raw[2 * i]) << 8) | raw[2 * i + 1];
          row[i] = scale[v > maxval ? maxval : v];
        }
      } else if (scale.empty()) {
        std::memcpy(row, raw.data(), samples);
      } else {
        for (size_t i = 0; i < samples; ++i) row[i] = scale[raw[i] > maxval ? maxval : raw[i]];
      }
    }
    if (channels == 3) SwapRedBlue(row, w);
  }
  return GBM_ERR_OK;
}

enum class Kind { Bitmap, InvertedBitmap, Greymap, Pixmap };

bool IsGrey(const GbmImageHeader &header, const GbmPaletteEntry *palette) {
  if (header.bpp == 24) return false;
  for (int i = 0; i < (1 << header.bpp); ++i)
    if (palette[i].r != palette[i].g || palette[i].g != palette[i].b) return false;
  return true;
}

Kind Choose(const GbmImageHeader &header, const GbmPaletteEntry *palette) {
  if (header.bpp == 24) return Kind::Pixmap;
  const int n = 1 << header.bpp;
  auto is = [](const GbmPaletteEntry &e, uint8_t v) { return e.r == v && e.g == v && e.b == v; };
  if (n == 2 && is(palette[0], 255) && is(palette[1], 0)) return Kind::Bitmap;
  if (n == 2 && is(palette[0], 0) && is(palette[1], 255)) return Kind::InvertedBitmap;
  return IsGrey(header, palette) ? Kind::Greymap : Kind::Pixmap;
}

inline int IndexAt(const uint8_t *row, int x, int bpp) {
  if (bpp == 8) return row[x];
  if (bpp == 4) return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

// Plain files keep their lines within 70 characters.
class PlainWriter {
 public:
  explicit PlainWriter(Writer &out) : out_(out) {}
  void Value(unsigned v, bool bits) {
    char text[8];
    int n = std::snprintf(text, sizeof(text), "%u", v);
    if (column_ > 0 && column_ + n + (bits ? 0 : 1) > 70) {
      out_.Byte('\n');
      column_ = 0;
    } else if (column_ > 0 && !bits) {
      out_.Byte(' ');
      ++column_;
    }
    out_.Put(text, size_t(n));
    column_ += n;
  }
  void EndRow() {
    out_.Byte('\n');
    column_ = 0;
  }

 private:
  Writer &out_;
  int column_ = 0;
};

// The kind a variant writes for this image; false when the variant would lose something.
bool KindFor(int variant, const GbmImageHeader &header, const GbmPaletteEntry *palette, Kind *kind) {
  const Kind fits = Choose(header, palette);
  switch (variant) {
    case 1:
      *kind = fits;
      return fits == Kind::Bitmap || fits == Kind::InvertedBitmap;
    case 2:
      *kind = Kind::Greymap;
      return IsGrey(header, palette);
    case 3:
      *kind = Kind::Pixmap;
      return true;
    default:
      *kind = fits;
      return true;
  }
}

// variant: 1 bitmap, 2 greymap, 3 pixmap, 0 whichever fits.
GBM_ERR WriteVariant(int variant, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette,
                     const uint8_t *data, const Options &options) {
  const int w = header->w, h = header->h, bpp = header->bpp;
  const bool plain = options.Has("ascii");
  Kind kind;
  if (!KindFor(variant, *header, palette, &kind)) return GBM_ERR_NOT_SUPP;
  const bool bitmap = kind == Kind::Bitmap || kind == Kind::InvertedBitmap;
  const int magic = (bitmap ? 1 : kind == Kind::Greymap ? 2 : 3) + (plain ? 0 : 3);
  const size_t stride = Stride(w, bpp);
  Writer out(fd);
  char head[64];
  std::snprintf(head, sizeof(head), bitmap ? "P%d\n%d %d\n" : "P%d\n%d %d\n255\n", magic, w, h);
  out.Text(head);
  const size_t lineBytes = bitmap ? (size_t(w) + 7) / 8 : size_t(w) * (kind == Kind::Greymap ? 1 : 3);
  std::vector<uint8_t> line(lineBytes);
  PlainWriter text(out);
  for (int y = h - 1; y >= 0 && !out.Failed(); --y) {
    const uint8_t *row = data + stride * size_t(y);
    if (bitmap) {
      for (size_t i = 0; i < lineBytes; ++i) line[i] = kind == Kind::Bitmap ? row[i] : uint8_t(~row[i]);
      if (w % 8) line[lineBytes - 1] &= uint8_t(0xFF << (8 - w % 8));
    } else if (kind == Kind::Greymap) {
      for (int x = 0; x < w; ++x) line[size_t(x)] = palette[IndexAt(row, x, bpp)].r;
    } else if (bpp == 24) {
      for (int x = 0; x < w; ++x) {
        line[3 * size_t(x)] = row[3 * x + 2];
        line[3 * size_t(x) + 1] = row[3 * x + 1];
        line[3 * size_t(x) + 2] = row[3 * x];
      }
    } else {
      for (int x = 0; x < w; ++x) {
        const GbmPaletteEntry &e = palette[IndexAt(row, x, bpp)];
        line[3 * size_t(x)] = e.r;
        line[3 * size_t(x) + 1] = e.g;
        line[3 * size_t(x) + 2] = e.b;
      }
    }
    if (!plain) {
      out.Put(line.data(), line.size());
    } else if (bitmap) {
      for (int x = 0; x < w; ++x) text.Value((line[size_t(x) / 8] >> (7 - x % 8)) & 1, true);
      text.EndRow();
    } else {
      for (uint8_t v : line) text.Value(v, false);
      text.EndRow();
    }
  }
  return out.Finish();
}

template <int variant>
GBM_ERR Write(const char *, int fd, const GbmImageHeader *header, const GbmPaletteEntry *palette, const uint8_t *data,
              const Options &options) {
  return WriteVariant(variant, fd, header, palette, data, options);
}

constexpr int kAnyDepth = GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8 | GBM_FT_W24;

}  // namespace

const Format kPbmFormat = {"PBM", "Portable bitmap", "PBM", GBM_FT_W1, ReadHeader, ReadPalette, ReadData, Write<1>};
const Format kPgmFormat = {"PGM", "Portable greymap", "PGM", GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8, ReadHeader,
                           ReadPalette, ReadData, Write<2>};
const Format kPpmFormat = {"PPM", "Portable pixmap", "PPM", kAnyDepth, ReadHeader, ReadPalette, ReadData, Write<3>};
const Format kPnmFormat = {"Netpbm", "Portable bitmap, greymap or pixmap", "PNM", kAnyDepth, ReadHeader,
                           ReadPalette, ReadData, Write<0>};

}  // namespace codec
