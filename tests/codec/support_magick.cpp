/*
 * Decodes image files with ImageMagick and djxl as shell commands and measures how far two
 * pictures lie apart in colour. MagickDecode has convert write a PPM into TempDir and parses it,
 * and DjxlDecode makes a PNG first and then takes the same path. A failed step comes back as an
 * Rgb with w == 0. The two availability probes run their commands once and keep the answer.
 */
#include "support_magick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace codectest {

bool Shell(const std::string &command) { return std::system(command.c_str()) == 0; }

bool MagickAvailable() {
  static int available = -1;
  // The status of each pipeline is that of grep, so both formats must be listed with read and
  // write support.
  if (available < 0)
    available = Shell("convert -list format 2>/dev/null | grep -q 'AVIF.*rw' && "
                      "convert -list format 2>/dev/null | grep -q 'JP2.*rw'");
  return available == 1;
}

bool CjxlAvailable() {
  static int available = -1;
  if (available < 0) available = Shell("cjxl --version >/dev/null 2>&1 && djxl --version >/dev/null 2>&1");
  return available == 1;
}

Rgb MagickDecode(const std::string &path, const std::string &extra) {
  static int serial = 0;
  const std::string out = TempDir() + "/magick" + std::to_string(serial++) + ".ppm";
  // Without a frame number, a file of several frames could yield several pictures. A '[' anywhere
  // in path counts as naming one.
  const std::string frame = path.find('[') == std::string::npos ? "[0]" : "";
  Rgb rgb;
  if (!Shell("convert '" + path + frame + "' " + extra + " -background black -alpha remove -alpha off -depth 8 ppm:'" +
             out + "' 2>/dev/null"))
    return rgb;
  std::ifstream f(out, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  // P6 with a maximum of 255 means binary data with one byte per channel, the layout the read
  // below relies on.
  if (f >> magic >> w >> h >> max && magic == "P6" && max == 255) {
    f.get();
    rgb.w = w, rgb.h = h;
    rgb.pixels.resize(size_t(w) * size_t(h) * 3);
    f.read(reinterpret_cast<char *>(rgb.pixels.data()), std::streamsize(rgb.pixels.size()));
    if (!f) rgb = Rgb{};
  }
  std::remove(out.c_str());
  return rgb;
}

Rgb DjxlDecode(const std::string &path) {
  const std::string png = path + ".png";
  // The PNG is written next to the input, so that directory must be writable.
  Rgb rgb = Shell("djxl '" + path + "' '" + png + "' >/dev/null 2>&1") ? MagickDecode(png) : Rgb{};
  std::remove(png.c_str());
  return rgb;
}

std::string SourcePng(const Image &image, const std::string &name) {
  const std::string path = TempDir() + "/" + name;
  return WriteImage(path, image) == GBM_ERR_OK ? path : std::string();
}

namespace {
struct Lab {
  double l, a, b;
};
Lab ToLab(const uint8_t *rgb) {
  double c[3];
  for (int k = 0; k < 3; ++k) {
    double v = rgb[k] / 255.0;
    // Undoes the sRGB transfer curve, since the matrix below needs linear light.
    c[k] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  // sRGB to XYZ (D65), relative to the white point.
  double x = (0.4124 * c[0] + 0.3576 * c[1] + 0.1805 * c[2]) / 0.95047;
  double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  double z = (0.0193 * c[0] + 0.1192 * c[1] + 0.9505 * c[2]) / 1.08883;
  // The branches meet at 6/29, and the linear one avoids the cube root's steep slope near zero.
  // Black gives l = 0 and white l = 100.
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
}  // namespace

double MaxDeltaE(const Rgb &a, const Rgb &b) {
  // Far above any real colour difference, so a size mismatch fails any sensible limit.
  if (a.w != b.w || a.h != b.h || a.pixels.size() != b.pixels.size()) return 1e9;
  double worst = 0;
  for (size_t i = 0; i + 2 < a.pixels.size(); i += 3) {
    Lab p = ToLab(&a.pixels[i]), q = ToLab(&b.pixels[i]);
    worst = std::max(worst, std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b)));
  }
  return worst;
}

}  // namespace codectest

// libheif 1.15's AV1 decoder glue keeps the dav1d input buffer of a broken stream (80 bytes
// inside the library); the broken-file tests would otherwise fail under LeakSanitizer. x265
// keeps some of what each encoder opens (the HEIC fixtures are coded through it), about 30 KiB.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdav1d.so\nleak:libx265.so\n"; }
