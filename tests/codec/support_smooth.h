// A smooth test picture for the lossy formats, so that their loss stays small and measurable.
#pragma once

#include "format.h"
#include "support_codec.h"

namespace codectest {

// Grey (8 bits, grey palette) or colour (24 bits) gradients.
inline Image Smooth(int w, int h, int bpp) {
  Image im;
  im.w = w, im.h = h, im.bpp = bpp;
  im.palette.assign(256, GbmPaletteEntry{0, 0, 0});
  for (int i = 0; i < 256; ++i) im.palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  size_t stride = codec::Stride(w, bpp);
  im.data.assign(stride * size_t(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = im.data.data() + stride * size_t(y) + size_t(x) * size_t(bpp / 8);
      if (bpp == 8) {
        p[0] = uint8_t(x * 200 / w + y * 50 / h);
      } else {
        p[0] = uint8_t(x * 255 / w);
        p[1] = uint8_t(y * 255 / h);
        p[2] = uint8_t(128 + (x - y) * 60 / (w + h));
      }
    }
  return im;
}

}  // namespace codectest
