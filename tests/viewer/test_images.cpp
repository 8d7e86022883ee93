/*
 * Builds small bitmaps in memory, saves them as picture files and looks after the temporary
 * directories they go into. The image builders fill a palette and padded rows, and WriteImage
 * hands both to the codec library. A directory made by mkdtemp stays in liveDirs until its
 * destructor or RemoveTempDirs deletes it.
 */
#include "test_images.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace viewer_test {

namespace {

// Rows are padded to whole 32-bit words: 200 pels of 1 bit give (200 + 31) / 32 = 7 words, 28
// bytes.
size_t Stride(int width, int bpp) { return ((size_t)bpp * width + 31) / 32 * 4; }

}  // namespace

TestImage SolidImage(int width, int height, int bpp, uint32_t rgb) {
  TestImage image{width, height, bpp, {}, {}};
  image.pixels.assign(Stride(width, bpp) * height, 0);
  GbmPaletteEntry color{(uint8_t)(rgb >> 16), (uint8_t)(rgb >> 8), (uint8_t)rgb};
  if (bpp <= 8) {
    image.palette.assign(1u << bpp, GbmPaletteEntry{0, 0, 0});
    image.palette[0] = color;
    return image;
  }
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t *p = &image.pixels[Stride(width, bpp) * y + 3 * x];
      p[0] = color.b;
      p[1] = color.g;
      p[2] = color.r;
    }
  return image;
}

TestImage TwoColorImage(int width, int height, uint32_t color0, uint32_t color1) {
  TestImage image = SolidImage(width, height, 1, color0);
  image.palette[1] = {(uint8_t)(color1 >> 16), (uint8_t)(color1 >> 8), (uint8_t)color1};
  // The leftmost pel is the top bit of its byte: with width 200 the first pel set is x = 100, in
  // byte 12, with 0x80 >> 4 = 0x08.
  for (int y = 0; y < height; y++)
    for (int x = width / 2; x < width; x++)
      image.pixels[Stride(width, 1) * y + x / 8] |= (uint8_t)(0x80 >> (x % 8));
  return image;
}

bool WriteImage(const std::string &path, const TestImage &image) {
  gbm_init();
  int type = 0;
  // The type is settled first, so an unknown name fails before a file is created or emptied.
  if (gbm_guess_filetype(path.c_str(), &type) != GBM_ERR_OK) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd == -1) return false;
  GbmImageHeader header;
  memset(&header, 0, sizeof header);
  header.w = image.width;
  header.h = image.height;
  header.bpp = image.bpp;
  GBM_ERR rc = gbm_write(path.c_str(), fd, type, &header,
                         image.palette.empty() ? nullptr : image.palette.data(),
                         image.pixels.data(), "");
  ::close(fd);
  return rc == GBM_ERR_OK;
}

namespace {
std::set<std::string> liveDirs;
}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/vimora-viewer-XXXXXX";
  const char *made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "/tmp";
  if (made != nullptr) liveDirs.insert(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // If mkdtemp failed, path_ is the shared /tmp itself, which must not be deleted.
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
  liveDirs.erase(path_);
}

void RemoveTempDirs() {
  std::error_code ignored;
  for (const std::string &dir : liveDirs) std::filesystem::remove_all(dir, ignored);
  liveDirs.clear();
}

std::string HostPath(const std::string &posix) {
  std::string host = "C:" + posix;
  for (char &c : host)
    if (c == '/') c = '\\';
  return host;
}

}  // namespace viewer_test
