// Makes the bundled demo show: vimora_demo DIR [SECONDS] writes DIR/demo.bmp (a colourful
// 24-bit picture drawn here), three more pictures in other formats, all through the codec
// library, and DIR/demo.sld, a slide file that shows them in turn for SECONDS each (default 4).
// The slide file names the pictures by absolute paths, so it works from any directory.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gbm.h"

namespace {

const int kWidth = 1200;
const int kHeight = 800;

struct Color {
  double r, g, b;
};

// A hue wheel: 0..1 round the colours at full saturation.
Color Hue(double h) {
  h = (h - floor(h)) * 6.0;
  double f = h - floor(h);
  switch ((int)h) {
    case 0: return {1, f, 0};
    case 1: return {1 - f, 1, 0};
    case 2: return {0, 1, f};
    case 3: return {0, 1 - f, 1};
    case 4: return {f, 0, 1};
    default: return {1, 0, 1 - f};
  }
}

// A sky fading into a sunset over rolling hills, with a sun and a rainbow.
Color Pixel(int x, int y) {  // y upward
  double u = (double)x / kWidth, v = (double)y / kHeight;
  Color c = {0.15 + 0.85 * v * v, 0.25 + 0.5 * v, 0.55 + 0.45 * v};
  double dx = u - 0.72, dy = v - 0.55;
  double d = sqrt(dx * dx + dy * dy * 0.45);
  if (d < 0.09) return {1.0, 0.85, 0.2};
  if (d < 0.16) {
    double glow = (0.16 - d) / 0.07;
    c = {c.r + (1 - c.r) * glow, c.g + (0.7 - c.g) * glow * 0.8, c.b * (1 - glow)};
  }
  double ru = u - 0.3, rv = v - 0.05;
  double r = sqrt(ru * ru + rv * rv * 1.6);
  if (r > 0.42 && r < 0.52 && rv > 0) {
    Color band = Hue((r - 0.42) / 0.1 * 0.8);
    c = {c.r * 0.45 + band.r * 0.55, c.g * 0.45 + band.g * 0.55, c.b * 0.45 + band.b * 0.55};
  }
  double hill1 = 0.28 + 0.06 * sin(u * 9.0) + 0.03 * sin(u * 23.0 + 1.0);
  double hill2 = 0.18 + 0.05 * sin(u * 6.0 + 2.0);
  if (v < hill2) return {0.1 + 0.3 * u, 0.35 + 0.2 * v / hill2, 0.15};
  if (v < hill1) return {0.2, 0.5 + 0.3 * (v - hill2), 0.25 + 0.2 * u};
  return c;
}

// A colour wheel: hue round the centre, saturation out to the rim, on a dark ground.
Color WheelPixel(int x, int y, int size) {
  double dx = (x - size / 2.0) / (size / 2.0), dy = (y - size / 2.0) / (size / 2.0);
  double r = sqrt(dx * dx + dy * dy);
  if (r > 0.96) return {0.08, 0.08, 0.12};
  Color hue = Hue(atan2(dy, dx) / (2 * M_PI) + 0.5);
  double white = 1 - r;
  return {hue.r + (1 - hue.r) * white, hue.g + (1 - hue.g) * white, hue.b + (1 - hue.b) * white};
}

// Interference of two circular waves.
Color WavesPixel(int x, int y) {
  double a = sqrt((x - 300.0) * (x - 300.0) + (y - 250.0) * (y - 250.0));
  double b = sqrt((x - 700.0) * (x - 700.0) + (y - 450.0) * (y - 450.0));
  double v = 0.5 + 0.25 * sin(a / 14.0) + 0.25 * sin(b / 17.0);
  return {0.1 + 0.3 * v, 0.3 + 0.5 * v, 0.5 + 0.5 * v};
}

// Escape count of the Mandelbrot set (0 inside), for an 8-bit picture.
int FractalIndex(int x, int y, int w, int h) {
  double cr = -2.2 + 3.0 * x / w, ci = -1.0 + 2.0 * y / h;
  double zr = 0, zi = 0;
  for (int i = 1; i < 256; i++) {
    double t = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = t;
    if (zr * zr + zi * zi > 4) return i;
  }
  return 0;
}

uint8_t ToByte(double value) {
  if (value < 0) value = 0;
  if (value > 1) value = 1;
  return (uint8_t)(value * 255.0 + 0.5);
}

// Writes one picture through the codec library; false (with a message) on failure.
bool WritePicture(const std::string &name, int w, int h, int bpp, const GbmPaletteEntry *palette,
                  const std::vector<uint8_t> &pixels) {
  GbmImageHeader header;
  memset(&header, 0, sizeof header);
  header.w = w;
  header.h = h;
  header.bpp = bpp;
  int type = 0;
  if (gbm_guess_filetype(name.c_str(), &type) != GBM_ERR_OK) {
    fprintf(stderr, "vimora_demo: the codec library writes no %s files\n", name.c_str());
    return false;
  }
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd == -1) {
    fprintf(stderr, "vimora_demo: cannot create %s: %s\n", name.c_str(), strerror(errno));
    return false;
  }
  GBM_ERR rc = gbm_write(name.c_str(), fd, type, &header, palette, pixels.data(), "");
  if (close(fd) != 0 && rc == GBM_ERR_OK) rc = GBM_ERR_WRITE;
  if (rc != GBM_ERR_OK) {
    fprintf(stderr, "vimora_demo: cannot write %s: %s\n", name.c_str(), gbm_err(rc));
    unlink(name.c_str());
    return false;
  }
  return true;
}

size_t Stride(int w, int bpp) { return ((size_t)w * bpp + 31) / 32 * 4; }

// A 24-bit picture of w x h whose pels color(x, y) gives (y upward).
template <typename ColorAt>
bool WriteTrueColor(const std::string &name, int w, int h, ColorAt color) {
  size_t stride = Stride(w, 24);
  std::vector<uint8_t> pixels(stride * h);
  for (int y = 0; y < h; y++) {
    uint8_t *row = &pixels[stride * y];  // rows bottom-up, B, G, R
    for (int x = 0; x < w; x++) {
      Color c = color(x, y);
      row[3 * x] = ToByte(c.b);
      row[3 * x + 1] = ToByte(c.g);
      row[3 * x + 2] = ToByte(c.r);
    }
  }
  return WritePicture(name, w, h, 24, NULL, pixels);
}

bool WriteFractal(const std::string &name) {
  const int w = 900, h = 600;
  GbmPaletteEntry palette[256];
  palette[0] = {0, 0, 0};
  for (int i = 1; i < 256; i++) {
    Color c = Hue(0.6 + i / 40.0);
    double fade = i < 12 ? 0.3 + 0.7 * i / 12.0 : 1.0;
    palette[i] = {ToByte(c.r * fade), ToByte(c.g * fade), ToByte(c.b * fade)};
  }
  size_t stride = Stride(w, 8);
  std::vector<uint8_t> pixels(stride * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pixels[stride * y + x] = (uint8_t)FractalIndex(x, y, w, h);
  return WritePicture(name, w, h, 8, palette, pixels);
}

// The host form of an absolute POSIX path: drive C is the root, backslashes separate.
std::string HostName(const std::string &posix) {
  std::string name = "C:" + posix;
  for (char &ch : name)
    if (ch == '/') ch = '\\';
  return name;
}

bool WriteSlideFile(const std::string &dir, int seconds) {
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == NULL) {
    fprintf(stderr, "vimora_demo: cannot resolve %s: %s\n", dir.c_str(), strerror(errno));
    return false;
  }
  std::string folder = HostName(real);
  std::string name = dir + "/demo.sld";
  FILE *out = fopen(name.c_str(), "w");
  if (out == NULL) {
    fprintf(stderr, "vimora_demo: cannot create %s: %s\n", name.c_str(), strerror(errno));
    return false;
  }
  fprintf(out, "; The Vimora demo show, made by vimora_demo.\n");
  fprintf(out, "; Right and Left arrows step, Alt+p pauses, Alt+r restarts, Space ends it.\n");
  fprintf(out, "/%d\n", seconds);
  const char *slides[] = {"demo.bmp", "wheel.png /%d", "fractal.gif", "waves.jpg"};
  for (const char *slide : slides) {
    char line[64];
    snprintf(line, sizeof line, slide, seconds * 3 / 2);
    std::string entry = folder + "\\" + line;
    // Longer slide names are refused by the viewer.
    if (entry.size() > 159)
      fprintf(stderr, "vimora_demo: %s is too long a name for a slide\n", entry.c_str());
    fprintf(out, "%s\n", entry.c_str());
  }
  if (fclose(out) != 0) {
    fprintf(stderr, "vimora_demo: cannot write %s\n", name.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s DIR [SECONDS]   (writes the demo pictures and DIR/demo.sld)\n",
            argv[0]);
    return 2;
  }
  int seconds = argc == 3 ? atoi(argv[2]) : 4;
  std::string dir = argv[1];
  for (size_t at = 1; at <= dir.size(); at++) {
    if (at == dir.size() || dir[at] == '/') {
      std::string part = dir.substr(0, at);
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "%s: cannot make %s: %s\n", argv[0], part.c_str(), strerror(errno));
        return 1;
      }
    }
  }
  gbm_init();
  bool ok = WriteTrueColor(dir + "/demo.bmp", kWidth, kHeight, Pixel) &&
            WriteTrueColor(dir + "/wheel.png", 800, 800,
                           [](int x, int y) { return WheelPixel(x, y, 800); }) &&
            WriteFractal(dir + "/fractal.gif") &&
            WriteTrueColor(dir + "/waves.jpg", 1000, 700, WavesPixel) &&
            WriteSlideFile(dir, seconds);
  return ok ? 0 : 1;
}
