// The fast PNG reader for the common files: not interlaced, 8 bits per sample. The whole image
// data stream is inflated at once with libdeflate (about twice as fast as zlib's inflate) and
// the row filters are undone here, straight into the bottom-up rows of the pixel model of
// png.cpp. libpng stays the reader of every other file, and of any file this one does not
// take (damaged, unusual chunk order, out-of-range palette indices): it gives the errors.
#pragma once

#include <atomic>
#include <cstdint>

#include "pixels.h"

namespace codec {

// What libpng learnt from the header chunks, as the pixel model needs it.
struct PngLayout {
  int width = 0, height = 0;
  int bpp = 0;  // of the output: 8 or 24
  uint8_t colorType = 0;
  bool trns = false;              // RGB only: the tRNS colour becomes the background
  uint8_t trnsRgb[3] = {0, 0, 0};  // as libpng matches it: the low byte of each sample
  int paletteSize = 0;            // palette images: indices must stay below it
  Rgb background{0, 0, 0};
};

// Decodes the file into data (Stride(width, bpp) x height bytes, bottom-up); false when the
// file is not one this reader takes or anything about it is wrong, with data then undefined.
bool ReadPngFast(int fd, const PngLayout &layout, uint8_t *data);

// On by default; tests and benchmarks switch it off to compare with the libpng path.
extern std::atomic<bool> pngFastPath;
// Images this reader decoded, so that tests can tell which path read a file.
extern std::atomic<unsigned long> pngFastReads;

}  // namespace codec
