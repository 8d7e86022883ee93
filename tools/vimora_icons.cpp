// Draws the desktop icons from the frame's own icon: vimora_icons DIR SIZE... writes
// DIR/SIZExSIZE/apps/vimora.png for each size, as RGBA PNG.
//
// The icon is 64 x 64 pels of one bit. Every size averages the pels that each output pel
// covers; for sizes above 64 the picture is first enlarged by pel doubling that follows its
// edges (Scale2x: a corner takes its neighbours' colour where two of them agree), so that
// diagonals come out as smooth antialiased slopes instead of enlarged steps.
#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host.h"

namespace vimora {
extern const ICONRESOURCE programIcon;
}

namespace {

const int kSide = 64;
const int kSub = 8;  // subsamples per output pel and axis

struct Pel {
  double r, g, b, a;
};

// What a pel of the icon shows: its colour index (0 or 1), transparent or inverting.
enum Kind : uint8_t { kColour0, kColour1, kTransparent, kInvert };

struct Grid {
  int side;
  std::vector<uint8_t> kinds;  // rows from the top
  uint8_t At(int x, int y) const {
    x = x < 0 ? 0 : x >= side ? side - 1 : x;
    y = y < 0 ? 0 : y >= side ? side - 1 : y;
    return kinds[size_t(y) * side + x];
  }
};

Grid IconGrid() {
  const ICONRESOURCE &icon = vimora::programIcon;
  Grid g{kSide, std::vector<uint8_t>(size_t(kSide) * kSide)};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      int row = kSide - 1 - y;  // the masks are stored bottom-up
      int byte = row * (kSide / 8) + x / 8, bit = 0x80 >> (x % 8);
      bool andBit = icon.andMask[byte] & bit, xorBit = icon.xorMask[byte] & bit;
      g.kinds[size_t(y) * kSide + x] = andBit ? (xorBit ? kInvert : kTransparent) : (xorBit ? kColour1 : kColour0);
    }
  return g;
}

Grid Scale2x(const Grid &in) {
  Grid out{in.side * 2, std::vector<uint8_t>(size_t(in.side) * in.side * 4)};
  for (int y = 0; y < in.side; ++y)
    for (int x = 0; x < in.side; ++x) {
      uint8_t p = in.At(x, y), up = in.At(x, y - 1), left = in.At(x - 1, y), right = in.At(x + 1, y),
              down = in.At(x, y + 1);
      uint8_t *top = &out.kinds[size_t(2 * y) * out.side + 2 * x], *bottom = top + out.side;
      top[0] = left == up && left != down && up != right ? up : p;
      top[1] = up == right && up != left && right != down ? right : p;
      bottom[0] = down == left && down != right && left != up ? left : p;
      bottom[1] = right == down && right != up && down != left ? down : p;
    }
  return out;
}

Pel Colour(uint8_t kind) {
  if (kind == kTransparent) return {0, 0, 0, 0};
  if (kind == kInvert) return {0, 0, 0, 1};  // drawn black, as the frame does
  const ICONRGB &c = vimora::programIcon.colors[kind == kColour1 ? 1 : 0];
  return {c.bRed / 255.0, c.bGreen / 255.0, c.bBlue / 255.0, 1};
}

std::vector<uint8_t> Draw(int size) {
  Grid grid = IconGrid();
  while (grid.side < size * 4 && size > kSide) grid = Scale2x(grid);
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  double scale = double(grid.side) / size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Pel sum = {0, 0, 0, 0};
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) {
          Pel p = Colour(grid.At(int((x + (i + 0.5) / kSub) * scale), int((y + (j + 0.5) / kSub) * scale)));
          // Colour weighted by coverage, so transparent pels do not darken the edges.
          sum = {sum.r + p.r * p.a, sum.g + p.g * p.a, sum.b + p.b * p.a, sum.a + p.a};
        }
      uint8_t *out = &rgba[(size_t(y) * size + x) * 4];
      double a = sum.a;
      auto byte = [](double value) { return uint8_t(value < 0 ? 0 : value > 1 ? 255 : value * 255 + 0.5); };
      out[0] = byte(a > 0 ? sum.r / a : 0);
      out[1] = byte(a > 0 ? sum.g / a : 0);
      out[2] = byte(a > 0 ? sum.b / a : 0);
      out[3] = byte(a / (kSub * kSub));
    }
  return rgba;
}

bool MakeDirs(const std::string &path) {
  for (size_t at = 1; at <= path.size(); ++at)
    if (at == path.size() || path[at] == '/')
      if (mkdir(path.substr(0, at).c_str(), 0777) != 0 && errno != EEXIST) return false;
  return true;
}

bool WritePng(const std::string &name, int size, const std::vector<uint8_t> &rgba) {
  FILE *f = fopen(name.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  bool ok = info != NULL;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, &rgba[size_t(y) * size * 4]);
    png_write_end(png, NULL);
  }
  png_destroy_write_struct(&png, &info);
  if (fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s DIR SIZE...   (writes DIR/SIZExSIZE/apps/vimora.png)\n", argv[0]);
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    int size = atoi(argv[i]);
    if (size < 1 || size > 1024) {
      fprintf(stderr, "%s: bad size %s\n", argv[0], argv[i]);
      return 2;
    }
    std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    std::string name = dir + "/vimora.png";
    if (!MakeDirs(dir) || !WritePng(name, size, Draw(size))) {
      fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], name.c_str(), strerror(errno));
      remove(name.c_str());
      return 1;
    }
  }
  return 0;
}
