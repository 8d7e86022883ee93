// The checks every reader of a format the codec cannot write goes through, on files that
// ImageMagick or libjxl's tools made in the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "format.h"
#include "support_codec.h"
#include "support_magick.h"

namespace codectest {

// An asymmetric colour picture with smooth areas and sharp edges.
inline Image Picture(int w, int h) {
  Image im = Pattern(w, h, 24);
  size_t stride = codec::Stride(w, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = im.data.data() + stride * size_t(y) + 3 * size_t(x);
      bool block = x < w / 3 && y < h / 2;  // bottom-left block
      p[0] = block ? 250 : uint8_t(x * 255 / w);
      p[1] = block ? 20 : uint8_t(y * 255 / h);
      p[2] = block ? 30 : uint8_t(90 + (x + y) % 7 * 3);
    }
  return im;
}

// The file reads with this size and bit count and the reference's pixels within tolerance.
inline void ExpectReadsLike(const std::string &path, int w, int h, int bpp, const Rgb &reference, int tolerance,
                            Image *im) {
  ASSERT_EQ(ReadImage(path, im), GBM_ERR_OK);
  EXPECT_EQ(im->w, w);
  EXPECT_EQ(im->h, h);
  EXPECT_EQ(im->bpp, bpp);
  EXPECT_LE(MaxDifference(ToRgb(*im), reference), tolerance);
}

// The file as given, then cut and damaged: never a crash, always one of the codec's codes,
// and a file cut to 2/3 (or to its first bytes) is refused unless "errok" lets it through.
inline void ExpectBrokenFilesRefused(const std::string &path, bool errokMayAccept) {
  SCOPED_TRACE(path);
  const std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_GT(bytes.size(), 64u);
  const std::string ext = path.substr(path.rfind('.'));
  const std::string cut = TempDir() + "/cut" + ext;
  for (size_t size : {bytes.size() * 2 / 3, size_t(40), size_t(7)}) {
    PutFileBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(size)));
    Image back;
    GBM_ERR rc = ReadImage(cut, &back);
    EXPECT_GE(rc, GBM_ERR_MEM) << "cut to " << size;
    EXPECT_LE(rc, GBM_ERR_READ) << "cut to " << size;
    if (!errokMayAccept) {
      EXPECT_NE(ReadImage(cut, &back, "errok"), GBM_ERR_OK) << "cut to " << size;
    }
  }
  for (size_t i = 0; i < bytes.size(); i += 1 + bytes.size() / 97) {
    std::vector<uint8_t> damaged = bytes;
    damaged[i] ^= uint8_t(0x5A + i);
    PutFileBytes(cut, damaged);
    Image back;
    GBM_ERR rc = ReadImage(cut, &back, "errok");
    EXPECT_TRUE(rc >= GBM_ERR_OK && rc <= GBM_ERR_READ) << "byte " << i << ": " << rc;
  }
  std::remove(cut.c_str());
}

}  // namespace codectest
