// Makes the bundled demo picture: vimora_demo DIR writes DIR/demo.bmp, a colourful 24-bit
// picture drawn here, through the codec library.
#include <errno.h>
#include <fcntl.h>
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

uint8_t ToByte(double value) {
  if (value < 0) value = 0;
  if (value > 1) value = 1;
  return (uint8_t)(value * 255.0 + 0.5);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR   (writes DIR/demo.bmp)\n", argv[0]);
    return 2;
  }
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

  GbmImageHeader header;
  memset(&header, 0, sizeof header);
  header.w = kWidth;
  header.h = kHeight;
  header.bpp = 24;
  size_t stride = ((size_t)kWidth * 24 + 31) / 32 * 4;
  std::vector<uint8_t> pixels(stride * kHeight);
  for (int y = 0; y < kHeight; y++) {
    uint8_t *row = &pixels[stride * y];  // rows bottom-up, B, G, R
    for (int x = 0; x < kWidth; x++) {
      Color c = Pixel(x, y);
      row[3 * x] = ToByte(c.b);
      row[3 * x + 1] = ToByte(c.g);
      row[3 * x + 2] = ToByte(c.r);
    }
  }

  std::string name = dir + "/demo.bmp";
  gbm_init();
  int type = 0;
  if (gbm_guess_filetype(name.c_str(), &type) != GBM_ERR_OK) {
    fprintf(stderr, "%s: the codec library writes no BMP files\n", argv[0]);
    return 1;
  }
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd == -1) {
    fprintf(stderr, "%s: cannot create %s: %s\n", argv[0], name.c_str(), strerror(errno));
    return 1;
  }
  GBM_ERR rc = gbm_write(name.c_str(), fd, type, &header, NULL, pixels.data(), "");
  if (close(fd) != 0 && rc == GBM_ERR_OK) rc = GBM_ERR_WRITE;
  if (rc != GBM_ERR_OK) {
    fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], name.c_str(), gbm_err(rc));
    unlink(name.c_str());
    return 1;
  }
  return 0;
}
