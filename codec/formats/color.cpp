#include "color.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "format.h"

namespace codec {
namespace {

// D50-adapted colorants of sRGB, as every sRGB profile states them within rounding.
constexpr double kSrgbColorants[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};

double SrgbCurve(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// True for a matrix-shaper profile whose colorants and tone curves are those of sRGB: the
// picture is already what the screen shows, so converting would only cost time.
bool IsSrgb(cmsHPROFILE p) {
  static const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  static const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(p, colorants[c]));
    auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(p, curves[c]));
    if (!xyz || !curve) return false;
    const double v[3] = {xyz->X, xyz->Y, xyz->Z};
    for (int k = 0; k < 3; ++k)
      if (std::fabs(v[k] - kSrgbColorants[c][k]) > 0.003) return false;
    for (double x = 0.05; x < 1.0; x += 0.1)
      if (std::fabs(cmsEvalToneCurveFloat(curve, cmsFloat32Number(x)) - SrgbCurve(x)) > 0.003) return false;
  }
  return true;
}

// Rows per thread below which a thread costs more than it saves.
constexpr size_t kPixelsPerThread = size_t(1) << 19;

}  // namespace

ColourTransform::ColourTransform(const uint8_t *icc, size_t size) {
  if (!icc || size < 132) return;
  cmsHPROFILE in = cmsOpenProfileFromMem(icc, cmsUInt32Number(size));
  if (!in) return;
  if (cmsGetColorSpace(in) != cmsSigRgbData || IsSrgb(in)) {
    cmsCloseProfile(in);
    return;
  }
  Adopt(in);
}

ColourTransform ColourTransform::FromPrimaries(const float pr[8]) {
  ColourTransform t;
  cmsCIExyY white = {pr[6], pr[7], 1.0};
  cmsCIExyYTRIPLE primaries = {{pr[0], pr[1], 1.0}, {pr[2], pr[3], 1.0}, {pr[4], pr[5], 1.0}};
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  if (!curve) return t;
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsHPROFILE in = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (!in) return t;
  if (IsSrgb(in)) cmsCloseProfile(in);
  else t.Adopt(in);
  return t;
}

void ColourTransform::Adopt(void *profile) {
  cmsHPROFILE in = profile;
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  // No cache: the threads share one transform, and the cache is its only mutable part.
  if (out)
    transform_ = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  cmsCloseProfile(in);
  if (out) cmsCloseProfile(out);
}

ColourTransform::~ColourTransform() {
  if (transform_) cmsDeleteTransform(transform_);
}

ColourTransform::ColourTransform(ColourTransform &&o) noexcept : transform_(o.transform_) { o.transform_ = nullptr; }

void ColourTransform::Rows(uint8_t *data, size_t stride, int w, int h) const {
  if (!transform_ || w < 1 || h < 1) return;
  const size_t pixels = size_t(w) * size_t(h);
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  size_t threads = std::min<size_t>({size_t(hw), pixels / kPixelsPerThread + 1, size_t(h)});
  auto band = [&](int y0, int y1) {
    uint8_t *first = data + stride * size_t(y0);
    cmsDoTransformLineStride(transform_, first, first, cmsUInt32Number(w), cmsUInt32Number(y1 - y0),
                             cmsUInt32Number(stride), cmsUInt32Number(stride), 0, 0);
  };
  if (threads <= 1) {
    band(0, h);
    return;
  }
  std::vector<std::thread> pool;
  const int per = int((size_t(h) + threads - 1) / threads);
  for (int y0 = per; y0 < h; y0 += per) pool.emplace_back(band, y0, std::min(h, y0 + per));
  band(0, std::min(h, per));
  for (std::thread &t : pool) t.join();
}

void ColourTransform::Palette(GbmPaletteEntry *palette, int n) const {
  if (!transform_ || n < 1) return;
  std::vector<uint8_t> bgr(size_t(n) * 3);
  for (int i = 0; i < n; ++i) bgr[3 * i] = palette[i].b, bgr[3 * i + 1] = palette[i].g, bgr[3 * i + 2] = palette[i].r;
  cmsDoTransform(transform_, bgr.data(), bgr.data(), cmsUInt32Number(n));
  for (int i = 0; i < n; ++i) palette[i] = {bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]};
}

void ConvertToSrgb(const GbmImageHeader *header, const uint8_t *icc, size_t size, uint8_t *data) {
  if (header->bpp != 24 || !icc || size == 0 || !ColourWanted(header)) return;
  ColourTransform t(icc, size);
  t.Rows(data, Stride(header->w, 24), header->w, header->h);
}

}  // namespace codec
