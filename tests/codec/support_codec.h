// Helpers the codec tests share: reading and writing through gbm_*, pixels as RGB, Pillow
// references, and the round-trip check every writable format goes through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gbm.h"

namespace codectest {

struct Image {
  int w = 0, h = 0, bpp = 0;
  std::vector<GbmPaletteEntry> palette;  // 256 entries
  std::vector<uint8_t> data;             // bottom-up rows of Stride(w, bpp)
};

// Pixels as R,G,B bytes, rows top to bottom (the order Pillow gives).
struct Rgb {
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;
};

std::string Testdata(const std::string &relative);
// A directory of this test process, removed when it ends.
std::string TempDir();
std::vector<std::string> ListDir(const std::string &dir, const std::string &suffix);
// ListDir of a suite folder of the test data; an empty or missing folder is a test failure, so
// a repository without its data cannot pass by finding nothing to check.
std::vector<std::string> SuiteFiles(const std::string &relative, const std::string &suffix);

// The bytes of a file (empty when it cannot be read), and a file made of bytes.
std::vector<uint8_t> FileBytes(const std::string &path);
void PutFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);

int TypeOf(const std::string &name);  // gbm_guess_filetype, -1 when unknown
// Header, palette and data through gbm_*; ft < 0 guesses from the name.
GBM_ERR ReadImage(const std::string &path, Image *image, const char *options = "", int ft = -1);
// With metadata, through gbm_write_metadata.
GBM_ERR WriteImage(const std::string &path, const Image &image, const char *options = "", int ft = -1,
                   const GbmMetadata *metadata = nullptr);
// The file read on every core the process may use and again with the calling thread held to
// one (the codec sizes its libraries' thread pools by the allowed cores): the same pixels.
void ExpectOneCoreReadsTheSame(const std::string &path);

Rgb ToRgb(const Image &image);
// Largest difference of one channel; w, h and a size mismatch count as 256.
int MaxDifference(const Rgb &a, const Rgb &b);

// A test image at 1, 4, 8 or 24 bits that uses every palette index and distinct colours.
Image Pattern(int w, int h, int bpp);
// The same with a grey palette (entry i grey level i * 255 / (2^bpp - 1)).
Image GreyPattern(int w, int h, int bpp);

// A file of "w h\n" and then w * h R,G,B triples, as the Python helpers write them; w == 0 when
// it is missing or short.
Rgb ReadRgbFile(const std::string &path);

bool PillowAvailable();
// Runs a Python script (saved as TempDir()/scriptName) with TempDir() as its argument; the paths
// of the named files it makes there, or none when the script fails.
std::vector<std::string> PillowMake(const std::string &scriptName, const std::string &script,
                                    const std::vector<std::string> &names);
// A lossless WebP with alpha, w x h, made by Pillow: red x & 255, green y & 255, blue 77,
// alpha (x >> 3) & 255. Empty when Pillow is missing.
std::string PillowAlphaWebp(int w, int h);
// The same picture as the codec reads it: composited over black.
uint8_t AlphaWebpChannel(int x, int y, int channel);

// Decodes each file with Pillow (see pillow_decode.py); w == 0 where Pillow refused it.
std::vector<Rgb> PillowDecode(const std::vector<std::string> &paths);

// Round trips: each Check writes image as a file of that name (the extension picks the type),
// reads it back and expects the same pixels within tolerance per channel; when the batch ends
// (Finish or destruction) Pillow reads every written file at once and must see the same image.
class RoundTrips {
 public:
  RoundTrips() = default;
  RoundTrips(const RoundTrips &) = delete;
  RoundTrips &operator=(const RoundTrips &) = delete;
  ~RoundTrips() { Finish(); }
  void Check(const Image &image, const std::string &name, const char *options = "", int tolerance = 0);
  void Finish();

 private:
  struct Written {
    std::string path, what;
    Rgb expected;
    int tolerance;
  };
  std::vector<Written> written_;
};

// One round trip on its own.
void ExpectRoundTrip(const Image &image, const std::string &name, const char *options = "", int tolerance = 0);

}  // namespace codectest
