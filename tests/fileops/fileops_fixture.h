// A viewer state with an image shown, as the workers and the export find it, without windows.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "image/image.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "test_images.h"

namespace fileops_test {

using viewer_test::TestImage;

// An image of random indices (or colours): the hardest case for run-length encoding.
inline TestImage NoisyImage(int width, int height, int bpp, uint32_t seed) {
  TestImage image = viewer_test::SolidImage(width, height, bpp, 0);
  std::mt19937 rng(seed);
  if (bpp <= 8)
    for (GbmPaletteEntry &p : image.palette) p = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  size_t stride = ((size_t(bpp) * width + 31) / 32) * 4;
  for (int y = 0; y < height; ++y)
    for (size_t x = 0; x < (size_t(bpp) * width + 7) / 8; ++x)
      image.pixels[y * stride + x] = uint8_t(rng());
  // Bits past the row's last pel stay zero, as a codec leaves them.
  int usedBits = (bpp * width) % 8;
  if (usedBits != 0)
    for (int y = 0; y < height; ++y)
      image.pixels[y * stride + (size_t(bpp) * width) / 8] &= uint8_t(0xFF << (8 - usedBits));
  return image;
}

inline std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class ShownImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (vimora::viewer.hab == NULLHANDLE) {
      vimora::viewer.hab = WinInitialize(0);
      DosCreateMutexSem(NULL, &vimora::viewer.hmtxImage, 0, FALSE);
      HostRegisterResources(&ProgramResources);
      vimora::SetCodecServices();
      gbm_init();
    }
    vimora::viewer.quietErrors = TRUE;  // a failure sounds the alarm; no box waits for a click
  }
  void TearDown() override { Clear(); }

  // Shows image as the viewer does: written as a BMP (the reference), loaded with LoadImage.
  bool Show(const TestImage &image, const std::string &name = "shown.bmp") {
    if (!viewer_test::WriteImage(dir.File(name), image)) return false;
    std::string text = viewer_test::HostPath(dir.File(name));
    HAB hab = vimora::viewer.hab;
    return vimora::LoadImage(&text[0], &hab, &vimora::viewer.hdcImage, &vimora::viewer.hpsImage,
                             &vimora::viewer.hbmImage, FALSE) == 0;
  }
  static void Clear() {
    vimora::FreeImageResources(&vimora::viewer.hdcImage, &vimora::viewer.hpsImage,
                               &vimora::viewer.hbmImage);
  }
  std::string Host(const std::string &name) const { return viewer_test::HostPath(dir.File(name)); }

  viewer_test::TempDir dir;
};

}  // namespace fileops_test
