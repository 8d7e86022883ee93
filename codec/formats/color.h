// Embedded ICC profiles to sRGB through LittleCMS 2 (perceptual intent). A reader hands over
// the profile it found once its pixels are decoded; untagged pictures, sRGB profiles,
// unusable profiles and the "nocolor" option leave the stored values as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gbm.h"

namespace codec {

// True when every tag of the profile lies inside it and every lookup table and curve a tag
// states lies inside that tag: LittleCMS sizes them from the counts before it reads the data.
bool ProfileFits(const uint8_t *icc, size_t size);

class ColourTransform {
 public:
  // An RGB profile for pictures of 24 bits or palettes; anything that is not one (a grey or
  // CMYK profile, a damaged one, sRGB itself) gives an inactive transform.
  ColourTransform(const uint8_t *icc, size_t size);
  // A profile made from primaries and white point (x, y chromaticities: red, green, blue,
  // white) with the sRGB tone curve, as video-style colour descriptions give them.
  static ColourTransform FromPrimaries(const float primaries[8]);
  ~ColourTransform();
  ColourTransform(ColourTransform &&) noexcept;
  ColourTransform(const ColourTransform &) = delete;
  ColourTransform &operator=(const ColourTransform &) = delete;

  bool Active() const { return transform_ != nullptr || shaper_ != nullptr; }
  // Blue-green-red rows of w pixels in place, split across threads for big pictures.
  void Rows(uint8_t *data, size_t stride, int w, int h) const;
  void Palette(GbmPaletteEntry *palette, int n) const;

 private:
  friend class BandConverter;
  ColourTransform() = default;
  void Adopt(void *profile);
  // Matrix-shaper profiles (nearly every camera and phone profile) take a path of tables
  // (the matrix folded into the tone curves), several times faster than the general
  // transform and equal to it within rounding.
  struct MatrixShaper;
  void ConvertBand(uint8_t *data, size_t stride, int w, int y0, int y1) const;
  // LittleCMS's allocations for this transform, counted against a ceiling.
  struct Context;
  std::unique_ptr<Context> context_;
  void *transform_ = nullptr;
  std::unique_ptr<MatrixShaper> shaper_;
};

// CIE L*a*b* (D50, as TIFF and ICC state it) to sRGB through LittleCMS.
class LabToSrgb {
 public:
  LabToSrgb();
  ~LabToSrgb();
  LabToSrgb(const LabToSrgb &) = delete;
  LabToSrgb &operator=(const LabToSrgb &) = delete;
  bool Ok() const { return transform_ != nullptr; }
  // w pixels of three floats each (L* 0 to 100, a*, b*) to blue-green-red bytes.
  void Row(const float *lab, uint8_t *bgr, int w) const;

 private:
  void *transform_ = nullptr;
};

// Converts a picture while its decoder still produces it: the rows already decoded go to
// worker threads in bands, so the conversion of a big picture mostly overlaps the decoding.
// Rows are counted in decoding order, from the top (the buffer's last row) down.
class BandConverter {
 public:
  BandConverter(ColourTransform transform, uint8_t *data, size_t stride, int w, int h);
  ~BandConverter();  // waits for the workers; rows not yet handed over stay unconverted
  BandConverter(const BandConverter &) = delete;
  BandConverter &operator=(const BandConverter &) = delete;
  // The top `rows` rows are decoded.
  void Decoded(int rows);
  // Every row is decoded: converts what is left and waits for the workers.
  void Finish();

 private:
  struct Shared;
  void Work();
  ColourTransform transform_;
  uint8_t *data_;
  size_t stride_;
  int w_, h_, handedOver_ = 0;
  std::unique_ptr<Shared> shared_;
};

// The whole conversion a reader calls after decoding a 24-bit picture: nothing when the
// header's read asked for "nocolor" or the profile is absent or sRGB.
void ConvertToSrgb(const GbmImageHeader *header, const uint8_t *icc, size_t size, uint8_t *data);

}  // namespace codec
