// Helpers shared by the graphics tests: memory presentation spaces, bitmaps from pixels, and
// pixel readers independent of the code under test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "host.h"

namespace gpitest {

inline size_t Stride(int bits, int width) { return ((size_t(bits) * width + 31) / 32) * 4; }

inline HDC OpenMemoryDC() {
  DEVOPENSTRUC dop{};
  dop.pszDriverName = "MEMORY";
  return DevOpenDC(NULLHANDLE, OD_MEMORY, "*", 8, &dop, NULLHANDLE);
}

// A memory device context with a presentation space, released on destruction.
struct MemorySpace {
  HDC hdc = NULLHANDLE;
  HPS hps = NULLHANDLE;
  HBITMAP hbm = NULLHANDLE;
  MemorySpace() {
    hdc = OpenMemoryDC();
    SIZEL page{0, 0};
    hps = GpiCreatePS(NULLHANDLE, hdc, &page, PU_PELS | GPIA_ASSOC);
  }
  ~MemorySpace() {
    if (hps) GpiSetBitmap(hps, NULLHANDLE);
    if (hbm) GpiDeleteBitmap(hbm);
    if (hps) {
      GpiAssociate(hps, NULLHANDLE);
      GpiDestroyPS(hps);
    }
    if (hdc) DevCloseDC(hdc);
  }
  MemorySpace(const MemorySpace &) = delete;
  MemorySpace &operator=(const MemorySpace &) = delete;
};

// A BITMAPINFO2 with room for 256 colours.
struct Info {
  BITMAPINFO2 *info() { return reinterpret_cast<BITMAPINFO2 *>(bytes.data()); }
  std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof(BITMAPINFOHEADER2) + 256 * sizeof(RGB2), 0);
};

inline Info Describe(int width, int height, int bits, const std::vector<uint32_t> &colors) {
  Info d;
  BITMAPINFO2 *bi = d.info();
  bi->cbFix = sizeof(BITMAPINFOHEADER2);
  bi->cx = ULONG(width);
  bi->cy = ULONG(height);
  bi->cPlanes = 1;
  bi->cBitCount = USHORT(bits);
  for (size_t i = 0; i < colors.size() && i < 256; ++i) {
    bi->argbColor[i].bRed = uint8_t(colors[i] >> 16);
    bi->argbColor[i].bGreen = uint8_t(colors[i] >> 8);
    bi->argbColor[i].bBlue = uint8_t(colors[i]);
  }
  return d;
}

inline std::vector<uint32_t> RandomColors(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> c(static_cast<size_t>(count));
  for (auto &v : c) v = rng() & 0xFFFFFF;
  return c;
}

// Pixels of one bitmap in its layout, with helpers to read and write them independently.
struct Pixels {
  int width = 0, height = 0, bits = 0;
  std::vector<uint8_t> data;
  Pixels(int w, int h, int b) : width(w), height(h), bits(b), data(Stride(b, w) * size_t(h), 0) {}
  uint8_t *Row(int y) { return data.data() + Stride(bits, width) * size_t(y); }
  const uint8_t *Row(int y) const { return data.data() + Stride(bits, width) * size_t(y); }
  uint32_t Get(int x, int y) const {
    const uint8_t *r = Row(y);
    switch (bits) {
      case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
      case 4: return (r[x / 2] >> (x % 2 ? 0 : 4)) & 15;
      case 8: return r[x];
      default: return uint32_t(r[3 * x + 2]) << 16 | uint32_t(r[3 * x + 1]) << 8 | r[3 * x];
    }
  }
  void Set(int x, int y, uint32_t v) {
    uint8_t *r = Row(y);
    switch (bits) {
      case 1: r[x / 8] = uint8_t((r[x / 8] & ~(0x80 >> x % 8)) | ((v & 1) << (7 - x % 8))); break;
      case 4: r[x / 2] = x % 2 ? uint8_t((r[x / 2] & 0xF0) | (v & 15)) : uint8_t((r[x / 2] & 0x0F) | (v & 15) << 4); break;
      case 8: r[x] = uint8_t(v); break;
      default: r[3 * x] = uint8_t(v); r[3 * x + 1] = uint8_t(v >> 8); r[3 * x + 2] = uint8_t(v >> 16); break;
    }
  }
};

inline Pixels RandomPixels(int w, int h, int bits, uint32_t seed, int runBias = 0) {
  Pixels p(w, h, bits);
  std::mt19937 rng(seed);
  uint32_t mask = bits == 24 ? 0xFFFFFF : (1u << bits) - 1;
  for (int y = 0; y < h; ++y) {
    uint32_t v = rng() & mask;
    for (int x = 0; x < w; ++x) {
      if (int(rng() % 8) >= runBias) v = rng() & mask;
      p.Set(x, y, v);
    }
  }
  return p;
}

// Creates a bitmap from pixels (CBM_INIT with its colour table) and selects it into the space.
inline HBITMAP Load(MemorySpace &space, Pixels &px, const std::vector<uint32_t> &colors) {
  Info d = Describe(px.width, px.height, px.bits, colors);
  space.hbm = GpiCreateBitmap(space.hps, reinterpret_cast<PBITMAPINFOHEADER2>(d.info()), CBM_INIT,
                              px.data.data(), d.info());
  if (space.hbm) GpiSetBitmap(space.hps, space.hbm);
  return space.hbm;
}

// Reads the bitmap selected in the space back as 0x00RRGGBB per pixel, bottom-up.
inline std::vector<uint32_t> ReadRgb(HPS hps, int w, int h) {
  Info d = Describe(w, h, 24, {});
  Pixels px(w, h, 24);
  GpiQueryBitmapBits(hps, 0, h, px.data.data(), d.info());
  std::vector<uint32_t> out(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = px.Get(x, y);
  return out;
}

// The odd-length literals among the first size bytes of RLE4 codes (which some decoders misread).
inline int OddRle4Literals(const uint8_t *codes, size_t size) {
  int odd = 0;
  for (size_t i = 0; i + 1 < size;) {
    if (codes[i] == 0 && codes[i + 1] > 2) {
      odd += codes[i + 1] & 1;
      size_t bytes = (codes[i + 1] + 1u) / 2;
      i += 2 + bytes + (bytes & 1);
    } else {
      i += 2;
    }
  }
  return odd;
}

// The nearest-neighbour reference: target pel d of tw samples source pel floor((2d+1) sw / 2tw).
inline int NearestSource(int d, int tw, int sw) { return int(((2 * int64_t(d) + 1) * sw) / (2 * int64_t(tw))); }

// True when the process runs with VIMORA_SCALE=nearest: true-colour targets then pick pels too.
inline bool NearestMode() {
  const char *mode = std::getenv("VIMORA_SCALE");
  return mode && std::string(mode) == "nearest";
}

// True when the process runs with VIMORA_SCALE=srgb: filtered stretches average sRGB values as
// they are, not the light they stand for.
inline bool SrgbMode() {
  const char *mode = std::getenv("VIMORA_SCALE");
  return mode && std::string(mode) == "srgb";
}

// The sRGB transfer, exactly: a byte's light in [0, 1], and the (unrounded) byte of a light.
inline double SrgbToLinear(double byte) {
  double c = byte / 255;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
inline double LinearToSrgb(double light) {
  double c = light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
  return std::clamp(c, 0.0, 1.0) * 255;
}

// The filtered-stretch reference along one axis, in doubles: target pel d of tw over source pels
// [0, sw) averages the span it covers when shrinking (each pel by the part it covers) and
// interpolates between the pel centres around its centre when enlarging (ends held).
inline std::vector<std::pair<int, double>> SmoothTaps(int d, int tw, int sw) {
  std::vector<std::pair<int, double>> taps;
  if (sw > tw) {
    double a = double(d) * sw / tw, b = double(d + 1) * sw / tw;
    for (int i = int(std::floor(a)); i < b; ++i) taps.push_back({i, (std::min(b, i + 1.0) - std::max(a, double(i))) / (b - a)});
  } else {
    double u = (d + 0.5) * sw / tw - 0.5;
    int i = int(std::floor(u));
    if (i < 0) taps.push_back({0, 1});
    else if (i + 1 >= sw) taps.push_back({sw - 1, 1});
    else taps = {{i, 1 - (u - i)}, {i + 1, u - i}};
  }
  return taps;
}

// Target pel (x, y) of a filtered stretch of a whole sw x sh source (0x00RRGGBB at rgbAt) into
// tw x th, averaged in linear light (or on the sRGB values with VIMORA_SCALE=srgb).
template <typename RgbAt>
uint32_t SmoothPel(RgbAt rgbAt, int sw, int sh, int tw, int th, int x, int y, bool linear = !SrgbMode()) {
  double c[3] = {0, 0, 0};
  for (auto &ty : SmoothTaps(y, th, sh))
    for (auto &tx : SmoothTaps(x, tw, sw)) {
      uint32_t v = rgbAt(tx.first, ty.first);
      for (int k = 0; k < 3; ++k) {
        double byte = double((v >> (8 * k)) & 0xFF);
        c[k] += tx.second * ty.second * (linear ? SrgbToLinear(byte) : byte);
      }
    }
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) out |= uint32_t(std::lround(linear ? LinearToSrgb(c[k]) : c[k])) << (8 * k);
  return out;
}

// True when every channel of a and b differs by at most tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int k = 0; k < 24; k += 8)
    if (std::abs(int((a >> k) & 0xFF) - int((b >> k) & 0xFF)) > tolerance) return false;
  return true;
}

inline std::string TempPath(const std::string &name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/vimora-gpi-" + std::to_string(::getpid()) + "-" + name;
}

}  // namespace gpitest
