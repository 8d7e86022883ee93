#include "orientation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "format.h"

namespace codec {

bool ExifEntry(const uint8_t *p, size_t n, unsigned tag, ExifField *field) {
  if (n < 8) return false;
  const bool le = p[0] == 'I' && p[1] == 'I';
  if (!le && !(p[0] == 'M' && p[1] == 'M')) return false;
  auto u16 = [&](size_t at) { return le ? unsigned(p[at] | p[at + 1] << 8) : unsigned(p[at] << 8 | p[at + 1]); };
  auto u32 = [&](size_t at) { return le ? (u16(at) | size_t(u16(at + 2)) << 16) : (size_t(u16(at)) << 16 | u16(at + 2)); };
  if (u16(2) != 42) return false;
  size_t ifd = u32(4);
  if (ifd > n || n - ifd < 2) return false;
  size_t count = u16(ifd);
  for (size_t i = 0; i < count; ++i) {
    size_t e = ifd + 2 + 12 * i;
    if (e > n || n - e < 12) return false;
    if (u16(e) != tag) continue;
    field->littleEndian = le;
    field->type = u16(e + 2);
    field->count = u32(e + 4);
    static const size_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    size_t bytes = field->type < 13 ? kSizes[field->type] * field->count : 0;
    if (bytes == 0 || field->count > n) return false;
    // Up to four bytes sit in the entry itself; more lie at the offset it holds.
    field->at = bytes <= 4 ? e + 8 : u32(e + 8);
    return field->at <= n && n - field->at >= bytes;
  }
  return false;
}

namespace {

// Where the value of IFD0's orientation entry (SHORT, one value) lies; 0 when it has none.
size_t OrientationValueAt(const uint8_t *p, size_t n, bool *le) {
  ExifField field;
  if (!ExifEntry(p, n, 0x0112, &field) || field.type != 3 || field.count != 1) return 0;
  *le = field.littleEndian;
  return field.at;
}

}  // namespace

int ExifOrientation(const uint8_t *p, size_t n) {
  if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) p += 6, n -= 6;
  bool le = false;
  size_t at = OrientationValueAt(p, n, &le);
  if (at == 0) return 1;
  unsigned v = le ? unsigned(p[at] | p[at + 1] << 8) : unsigned(p[at] << 8 | p[at + 1]);
  return v >= 1 && v <= 8 ? int(v) : 1;
}

void SetExifUpright(uint8_t *p, size_t n) {
  bool le = false;
  size_t at = OrientationValueAt(p, n, &le);
  if (at == 0) return;
  p[at] = le ? 1 : 0;
  p[at + 1] = le ? 0 : 1;
}

namespace {

// One pixel of a row as an integer (an index, or blue-green-red packed), and back.
inline uint32_t Get(const uint8_t *row, int x, int bpp) {
  switch (bpp) {
    case 24: return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
    case 8: return row[x];
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default: return (row[x / 8] >> (7 - x % 8)) & 1;
  }
}
inline void Put(uint8_t *row, int x, int bpp, uint32_t v) {
  switch (bpp) {
    case 24: row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16); break;
    case 8: row[x] = uint8_t(v); break;
    case 4: {
      int shift = x % 2 ? 0 : 4;
      row[x / 2] = uint8_t((row[x / 2] & ~(15 << shift)) | (v << shift));
      break;
    }
    default: {
      int shift = 7 - x % 8;
      row[x / 8] = uint8_t((row[x / 8] & ~(1 << shift)) | (v << shift));
      break;
    }
  }
}

void MirrorRow(uint8_t *row, int w, int bpp) {
  if (bpp == 24) {
    for (int a = 0, b = w - 1; a < b; ++a, --b)
      for (int k = 0; k < 3; ++k) std::swap(row[3 * a + k], row[3 * b + k]);
  } else if (bpp == 8) {
    std::reverse(row, row + w);
  } else {
    for (int a = 0, b = w - 1; a < b; ++a, --b) {
      uint32_t va = Get(row, a, bpp), vb = Get(row, b, bpp);
      Put(row, a, bpp, vb);
      Put(row, b, bpp, va);
    }
  }
}

}  // namespace

void OrientInPlace(uint8_t *data, int w, int h, int bpp, int orientation) {
  const size_t stride = Stride(w, bpp);
  // 2 mirrors left and right, 4 top and bottom, 3 does both (a half turn).
  if (orientation == 2 || orientation == 3)
    for (int y = 0; y < h; ++y) MirrorRow(data + stride * size_t(y), w, bpp);
  if (orientation == 3 || orientation == 4) {
    std::vector<uint8_t> tmp(stride);
    for (int a = 0, b = h - 1; a < b; ++a, --b) {
      uint8_t *ra = data + stride * size_t(a), *rb = data + stride * size_t(b);
      std::memcpy(tmp.data(), ra, stride);
      std::memcpy(ra, rb, stride);
      std::memcpy(rb, tmp.data(), stride);
    }
  }
}

void OrientTransposed(const uint8_t *src, int w, int h, int bpp, int orientation, uint8_t *dst) {
  // Upright picture: W = h wide, H = w high. For upright pixel (X, Y), counted from the top
  // left, the stored pixel (x, y), also from the top left, is:
  //   5: (Y, X)   6: (Y, h-1-X)   7: (w-1-Y, h-1-X)   8: (w-1-Y, X)
  const int W = h, H = w;
  const size_t sStride = Stride(w, bpp), dStride = Stride(W, bpp);
  const bool flipX = orientation == 7 || orientation == 8;  // x runs from the right
  const bool flipY = orientation == 6 || orientation == 7;  // y runs from the bottom
  std::memset(dst, 0, dStride * size_t(H));
  // Tiles keep both pictures' rows in cache while the columns turn into rows.
  constexpr int kTile = 64;
  for (int Y0 = 0; Y0 < H; Y0 += kTile) {
    for (int X0 = 0; X0 < W; X0 += kTile) {
      int Y1 = std::min(H, Y0 + kTile), X1 = std::min(W, X0 + kTile);
      for (int Y = Y0; Y < Y1; ++Y) {
        uint8_t *drow = dst + dStride * size_t(H - 1 - Y);
        int x = flipX ? w - 1 - Y : Y;
        for (int X = X0; X < X1; ++X) {
          int y = flipY ? h - 1 - X : X;
          const uint8_t *srow = src + sStride * size_t(h - 1 - y);
          if (bpp == 24) std::memcpy(drow + 3 * size_t(X), srow + 3 * size_t(x), 3);
          else if (bpp == 8) drow[X] = srow[x];
          else Put(drow, X, bpp, Get(srow, x, bpp));
        }
      }
    }
  }
}

}  // namespace codec
