// Small images written through the codec library for the viewer's tests.
#pragma once

#include <string>
#include <vector>

#include "gbm.h"

namespace viewer_test {

struct TestImage {
  int width;
  int height;
  int bpp;
  std::vector<GbmPaletteEntry> palette;  // 2^bpp entries for 1 to 8 bits
  std::vector<uint8_t> pixels;           // rows bottom-up, stride ((bpp * w + 31) / 32) * 4
};

// An image of one colour: a 24-bit one (rgb 0xRRGGBB) or an indexed one (all pels index 0).
TestImage SolidImage(int width, int height, int bpp, uint32_t rgb);
// A 1-bit image: left half index 0, right half index 1, with the two colours given.
TestImage TwoColorImage(int width, int height, uint32_t color0, uint32_t color1);

// Writes the image as a file of the type its name says; false on failure.
bool WriteImage(const std::string &path, const TestImage &image);

// A fresh temporary directory, removed with everything in it by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Removes every TempDir still alive, for a process that ends without running destructors.
void RemoveTempDirs();

// The host form of a POSIX path: C: and backslashes.
std::string HostPath(const std::string &posix);

}  // namespace viewer_test
