// Draws the desktop icons: vimora_icons DIR SIZE... writes DIR/SIZExSIZE/apps/vimora.png for
// each size, as RGBA PNG.
//
// The icon is a scene of simple shapes (a photo print: a white card with a landscape of sky, sun
// and two hills), transparent outside the card, drawn at each size by averaging 8 x 8 samples per
// pel. The outline and the border are at least a pel wide, so the card still reads as a framed
// picture at 16 pels.
#include <errno.h>
#include <math.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const int kSub = 8;  // subsamples per output pel and axis

struct Pel {
  double r, g, b, a;
};

Pel Rgb(int hex) { return {((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0, (hex & 255) / 255.0, 1}; }

Pel Mix(Pel a, Pel b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Inside a rectangle with rounded corners; coordinates in the unit square, y down.
bool InRoundedRect(double x, double y, double left, double top, double right, double bottom, double radius) {
  if (x < left || x > right || y < top || y > bottom) return false;
  double cx = std::clamp(x, left + radius, right - radius), cy = std::clamp(y, top + radius, bottom - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Under the line of a hill that rises from the base to a rounded peak.
bool InHill(double x, double y, double peakX, double peakY, double halfWidth, double baseY) {
  double d = fabs(x - peakX) / halfWidth;
  if (d >= 1) return false;
  double height = (baseY - peakY) * (1 - d * d * (3 - 2 * d));  // smooth shoulders, level foot
  return y >= baseY - height;
}

struct Scene {
  // The card's edges, its outline and the white border between the outline and the picture lie
  // on whole pels, so that small sizes stay sharp.
  double left, top, right, bottom, radius, line, mat;

  explicit Scene(int size)
      : left(Snap(0.05, size)), top(Snap(0.13, size)), right(1 - left), bottom(1 - top),
        radius(0.09), line(std::max(1.0, round(0.035 * size)) / size),
        mat(std::max(1.0, round(0.05 * size)) / size) {}
  static double Snap(double at, int size) { return round(at * size) / size; }

  Pel At(double x, double y) const {
    if (!InRoundedRect(x, y, left, top, right, bottom, radius)) return {0, 0, 0, 0};
    if (!InRoundedRect(x, y, left + line, top + line, right - line, bottom - line, radius - line))
      return Rgb(0x2b323c);
    double inset = line + mat;
    double pl = left + inset, pt = top + inset, pr = right - inset, pb = bottom - inset;
    if (!InRoundedRect(x, y, pl, pt, pr, pb, std::max(0.0, radius - inset))) return Rgb(0xf7f7f2);
    double u = (x - pl) / (pr - pl), v = (y - pt) / (pb - pt);  // within the picture
    if (InHill(u, v, 0.70, 0.48, 0.55, 1.0)) return Mix(Rgb(0x3f8f4e), Rgb(0x2c6a39), v);
    if (InHill(u, v, 0.28, 0.30, 0.50, 1.0)) return Mix(Rgb(0x7bb661), Rgb(0x4f8f45), v);
    double sx = x - (pl + 0.72 * (pr - pl)), sy = y - (pt + 0.28 * (pb - pt));
    if (sx * sx + sy * sy <= 0.085 * 0.085) return Rgb(0xffc531);
    return Mix(Rgb(0x3d86d6), Rgb(0xbfe0f8), v);
  }
};

std::vector<uint8_t> Draw(int size) {
  Scene scene(size);
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Pel sum = {0, 0, 0, 0};
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) {
          Pel p = scene.At((x + (i + 0.5) / kSub) / size, (y + (j + 0.5) / kSub) / size);
          // Colour weighted by coverage, so transparent samples do not darken the edges.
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
