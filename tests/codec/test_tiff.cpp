#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <tiffio.h>

#include "format.h"
#include "support_codec.h"

using namespace codectest;

namespace {

int Tiff() { return TypeOf("x.tif"); }

// Every TIFF file below dir (relative to the test data), sorted.
void FindTiffs(const std::string &dir, std::vector<std::string> *out) {
  std::vector<std::string> names = SuiteFiles(dir, "");
  for (const std::string &n : names) {
    std::string rel = dir + "/" + n;
    struct stat st;
    if (stat(Testdata(rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) FindTiffs(rel, out);
    else if (n.size() > 4 && (n.compare(n.size() - 4, 4, ".tif") == 0 || n.compare(n.size() - 5, 5, ".tiff") == 0))
      out->push_back(rel);
  }
}

bool ConvertAvailable() {
  static int available = -1;
  if (available < 0) available = std::system("convert -version >/dev/null 2>&1") == 0;
  return available == 1;
}

// ImageMagick's decoding of each file's first page, 8 bits per channel, alpha removed over
// black (CMYK through sRGB first); w == 0 where it refused the file.
std::vector<Rgb> ConvertDecode(const std::vector<std::string> &paths, const std::vector<bool> &cmyk) {
  std::vector<Rgb> out(paths.size());
  const std::string script = TempDir() + "/convert.sh";
  {
    std::ofstream f(script);
    for (size_t i = 0; i < paths.size(); ++i)
      f << "convert '" << paths[i] << "[0]' " << (cmyk[i] ? "-colorspace sRGB " : "")
        << "-background black -alpha remove -alpha off -depth 8 ppm:" << TempDir() << "/part.ppm 2>/dev/null && mv "
        << TempDir() << "/part.ppm " << TempDir() << "/im" << i << ".ppm\n";
  }
  // Refused files simply leave no output.
  (void)!std::system(("sh " + script).c_str());
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string name = TempDir() + "/im" + std::to_string(i) + ".ppm";
    std::ifstream f(name, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    if (f >> magic >> w >> h >> max && magic == "P6" && max == 255) {
      f.get();
      out[i].w = w, out[i].h = h;
      out[i].pixels.resize(size_t(w) * size_t(h) * 3);
      f.read(reinterpret_cast<char *>(out[i].pixels.data()), std::streamsize(out[i].pixels.size()));
      if (!f) out[i] = Rgb{};
    }
    std::remove(name.c_str());
  }
  return out;
}

// What the first page's tags say, for choosing a trustworthy reference.
struct Tags {
  uint16_t photometric = 0, bits = 0, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
  bool premultiplied = false;
  bool ok = false;
};

Tags ReadTags(const std::string &path) {
  Tags t;
  TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr), oldWarning = TIFFSetWarningHandler(nullptr);
  if (TIFF *tif = TIFFOpen(path.c_str(), "r")) {
    t.ok = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric) == 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    uint16_t n = 0, *extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &n, &extra);
    t.premultiplied = n > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    TIFFClose(tif);
  }
  TIFFSetErrorHandler(oldError);
  TIFFSetWarningHandler(oldWarning);
  return t;
}

void Transform(Rgb *rgb, uint8_t (*f)(uint8_t)) {
  for (uint8_t &v : rgb->pixels) v = f(v);
}

TEST(TiffSuite, GoodImagesDecodeAsImageMagickDecodesThem) {
  if (!ConvertAvailable()) GTEST_SKIP() << "needs ImageMagick's convert for the references";
  std::vector<std::string> files, paths;
  FindTiffs("tiff/images", &files);
  FindTiffs("tiff/libtiffpic", &files);
  ASSERT_GT(files.size(), 150u);
  std::vector<Tags> tags;
  std::vector<bool> cmyk;
  for (const std::string &f : files) {
    paths.push_back(Testdata(f));
    tags.push_back(ReadTags(paths.back()));
    cmyk.push_back(tags.back().photometric == PHOTOMETRIC_SEPARATED);
  }
  std::vector<Rgb> expected = ConvertDecode(paths, cmyk);
  int alike = 0, refusedByBoth = 0, refusedByUs = 0, imRefused = 0, corrected = 0, unchecked = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    Image im;
    GBM_ERR rc = ReadImage(paths[i], &im, "", Tiff());
    if (expected[i].w == 0) {
      ++imRefused;
      refusedByBoth += rc != GBM_ERR_OK;
      continue;
    }
    EXPECT_EQ(rc, GBM_ERR_OK) << "ImageMagick decodes this file";
    if (rc != GBM_ERR_OK) {
      ++refusedByUs;
      continue;
    }
    // Where ImageMagick 6.9 misreads a layout, the reference is mended or taken elsewhere:
    const Tags &t = tags[i];
    Rgb ref = expected[i];
    bool mended = true;
    // The same picture in another file (the depth series at 8 bits, unsigned samples), or Pillow.
    auto elsewhere = [&](const char *from, const char *to, bool orPillow) {
      std::string sibling = files[i];
      size_t at = sibling.rfind(from);
      if (at != std::string::npos) sibling.replace(at, std::strlen(from), to);
      Image other;
      if (sibling != files[i] && ReadImage(Testdata(sibling), &other, "", Tiff()) == GBM_ERR_OK) return ToRgb(other);
      if (orPillow && PillowAvailable()) return PillowDecode({paths[i]})[0];
      return Rgb{};
    };
    if (t.photometric == PHOTOMETRIC_LOGL) {
      ref = Rgb{};  // high dynamic range: each library maps it to 8 bits its own way
    } else if (t.photometric == PHOTOMETRIC_LOGLUV) {
      mended = false;
    } else if (t.bits == 24 || (t.photometric == PHOTOMETRIC_YCBCR && t.compression == COMPRESSION_NONE) ||
               t.compression == COMPRESSION_OJPEG) {
      ref = elsewhere("-24.tif", "-08.tif", true);  // it scrambles these
    } else if (t.format == SAMPLEFORMAT_INT) {
      // It reads signed samples now as unsigned, now halved; the suite's signed grey picture
      // is its unsigned one moved down by half the range.
      ref = t.bits == 8 ? elsewhere("-i8b.", "-8b.", false) : elsewhere("-i16b.", "-16b.", false);
    } else if (t.photometric == PHOTOMETRIC_MINISWHITE && t.bits != 1 && t.bits != 8 && t.bits != 16) {
      Transform(&ref, [](uint8_t v) { return uint8_t(255 - v); });  // it ignores white-is-zero at these depths
    } else {
      mended = false;
    }
    if (ref.w == 0) {
      ++unchecked;
      continue;
    }
    corrected += mended;
    // Deeper samples keep their high byte where ImageMagick rounds: one step apart at most;
    // CMYK meets RGB through 8-bit inks here and 16-bit ones there; premultiplied colour is
    // taken as it stands here and divided and multiplied again there.
    int tolerance = t.photometric == PHOTOMETRIC_SEPARATED ? 3 : t.premultiplied ? 5 : 1;
    int diff = MaxDifference(ToRgb(im), ref);
    EXPECT_LE(diff, tolerance) << (mended ? "against the mended reference" : "");
    alike += diff <= tolerance;
  }
  std::printf("tiff: %zu files; %d decode alike (%d of them against a mended reference), %d without a "
              "trustworthy reference, %d refused that ImageMagick decodes; it refuses %d (we refuse %d of those)\n",
              files.size(), alike, corrected, unchecked, refusedByUs, imRefused, refusedByBoth);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve vast address space of their own
#else
constexpr bool kSanitized = false;
#endif

// Child exit codes beyond the library's error codes.
constexpr int kLargeImage = 20;   // a buffer over kMaxBuffer: not read, as a caller would not
constexpr size_t kMaxBuffer = size_t(256) << 20;
constexpr rlim_t kAddressSpace = rlim_t(1) << 30;

// Reads the file in a child process with 1 GiB of address space (not under a sanitizer) and
// returns its exit code, or -1 when it crashed or ran for more than 20 seconds.
int ReadInChild(const std::string &path) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!kSanitized) {
      rlimit limit{kAddressSpace, kAddressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    int fd = open(path.c_str(), O_RDONLY);
    int ft = Tiff();
    GbmImageHeader header;
    GbmPaletteEntry palette[256];
    int rc = gbm_read_header(path.c_str(), fd, ft, &header, "");
    if (rc == GBM_ERR_OK) rc = gbm_read_palette(fd, ft, &header, palette);
    if (rc == GBM_ERR_OK) {
      size_t bytes = codec::Stride(header.w, header.bpp) * size_t(header.h);
      if (bytes > kMaxBuffer) _exit(kLargeImage);
      std::vector<uint8_t> data(bytes);
      rc = gbm_read_data(fd, ft, &header, data.data());
    }
    _exit(rc);
  }
  for (int waited = 0; waited < 20000; waited += 5) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(5000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(TiffSuite, FuzzerFoundFilesAreRejectedOrDecodedWithinBounds) {
  // Each file in a child: a crash or a hang shows as a failed child, and an allocation far
  // beyond the image as GBM_ERR_MEM under the address-space cap. The sanitizer build and the
  // fuzz target catch stray accesses.
  std::vector<std::string> files;
  for (const std::string &dir : SuiteFiles("tiff/fuzz_images", ""))
    for (const std::string &f : SuiteFiles("tiff/fuzz_images/" + dir, "")) files.push_back(dir + "/" + f);
  ASSERT_GT(files.size(), 100u);
  int rejected = 0, decoded = 0, large = 0;
  for (const std::string &f : files) {
    SCOPED_TRACE(f);
    int rc = ReadInChild(Testdata("tiff/fuzz_images/" + f));
    EXPECT_TRUE(rc == GBM_ERR_OK || rc == kLargeImage || (rc >= GBM_ERR_NOT_SUPP && rc <= GBM_ERR_READ)) << rc;
    decoded += rc == GBM_ERR_OK;
    large += rc == kLargeImage;
    rejected += rc != GBM_ERR_OK && rc != kLargeImage;
  }
  std::printf("tiff fuzz_images: %zu files, %d rejected, %d decoded, %d with a valid header for a buffer over "
              "%zu MiB (not read)\n",
              files.size(), rejected, decoded, large, kMaxBuffer >> 20);
}

TEST(TiffRead, PagesAreSelectedByIndex) {
  // A camera file: the picture, then a thumbnail.
  const std::string path = Testdata("tiff/libtiffpic/dscf0013.tif");
  Image first, second, past;
  ASSERT_EQ(ReadImage(path, &first), GBM_ERR_OK);
  ASSERT_EQ(ReadImage(path, &second, "index=1"), GBM_ERR_OK);
  EXPECT_EQ(first.w, 640);
  EXPECT_LT(second.w, first.w);
  EXPECT_EQ(ReadImage(path, &past, "index=2"), GBM_ERR_BAD_OPTION);
  EXPECT_EQ(ReadImage(path, &past, "index=-1"), GBM_ERR_BAD_OPTION);
}

TEST(TiffTruncation, IsAnErrorUnlessErrokThenTheRestIsZero) {
  // Uncompressed, with its directory before the pixels: a cut loses only the bottom rows.
  std::vector<uint8_t> bytes = FileBytes(Testdata("tiff/libtiffpic/jim___cg.tif"));
  Image whole;
  ASSERT_EQ(ReadImage(Testdata("tiff/libtiffpic/jim___cg.tif"), &whole), GBM_ERR_OK);
  bytes.resize(bytes.size() * 3 / 4);
  const std::string cut = TempDir() + "/cut.tif";
  PutFileBytes(cut, bytes);
  Image back;
  EXPECT_EQ(ReadImage(cut, &back), GBM_ERR_READ);
  ASSERT_EQ(ReadImage(cut, &back, "errok"), GBM_ERR_OK);
  ASSERT_EQ(back.data.size(), whole.data.size());
  size_t stride = back.data.size() / size_t(back.h);
  // The top row (the last in the buffer) is as in the whole file; the bottom row is zero.
  EXPECT_TRUE(std::equal(whole.data.end() - long(stride), whole.data.end(), back.data.end() - long(stride)));
  EXPECT_TRUE(std::all_of(back.data.begin(), back.data.begin() + long(stride), [](uint8_t v) { return v == 0; }));
  std::remove(cut.c_str());
}

TEST(TiffTruncation, CutAnywhereNeverFaults) {
  const std::string path = TempDir() + "/cuts.tif";
  for (const char *source : {"tiff/images/tiled-rgb-u8.tif", "tiff/images/palette-1c-4b.tiff",
                             "tiff/libtiffpic/depth/flower-rgb-planar-12.tif"}) {
    std::vector<uint8_t> bytes = FileBytes(Testdata(source));
    for (size_t n = 0; n < bytes.size(); n += bytes.size() / 40 + 1) {
      PutFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
      for (const char *options : {"", "errok"}) {
        Image im;
        GBM_ERR rc = ReadImage(path, &im, options, Tiff());
        EXPECT_TRUE(rc >= GBM_ERR_OK && rc <= GBM_ERR_READ) << source << " cut at " << n;
      }
    }
  }
  std::remove(path.c_str());
}

TEST(TiffWrite, EveryBitCountRoundTripsCompressedOrNot) {
  for (const char *options : {"", "uncompressed"}) {
    for (int bpp : {1, 4, 8, 24}) {
      ExpectRoundTrip(Pattern(37, 21, bpp), "pattern.tif", options);
      ExpectRoundTrip(Pattern(1, 1, bpp), "dot.tif", options);
    }
  }
  ExpectRoundTrip(GreyPattern(33, 9, 8), "grey.tif");
}

}  // namespace

namespace {

// sRGB pixel values to CIE L*a*b* (D50) by the formulas, with the D50-adapted sRGB colorants
// that the sRGB profile states.
void SrgbToLab(const uint8_t rgb[3], double lab[3]) {
  static const double m[3][3] = {{0.4361, 0.3851, 0.1431}, {0.2225, 0.7169, 0.0606}, {0.0139, 0.0971, 0.7141}};
  static const double white[3] = {0.9642, 1.0, 0.8249};
  double lin[3], xyz[3], f[3];
  for (int c = 0; c < 3; ++c) {
    double v = rgb[c] / 255.0;
    lin[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  for (int k = 0; k < 3; ++k) {
    xyz[k] = m[k][0] * lin[0] + m[k][1] * lin[1] + m[k][2] * lin[2];
    double t = xyz[k] / white[k];
    f[k] = t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
  }
  lab[0] = 116 * f[1] - 16, lab[1] = 500 * (f[0] - f[1]), lab[2] = 200 * (f[1] - f[2]);
}

// The picture as a CIE L*a*b* TIFF of 8 or 16 bits a sample (a* and b* signed, as TIFF has them).
void WriteLabTiff(const std::string &path, const Rgb &rgb, int bits) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rgb.h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(8));
  std::vector<uint8_t> row(size_t(rgb.w) * 3 * size_t(bits / 8));
  for (int y = 0; y < rgb.h; ++y) {
    for (int x = 0; x < rgb.w; ++x) {
      double lab[3];
      SrgbToLab(&rgb.pixels[(size_t(y) * size_t(rgb.w) + size_t(x)) * 3], lab);
      const size_t i = size_t(x) * 3;
      if (bits == 8) {
        row[i] = uint8_t(std::lround(std::clamp(lab[0], 0.0, 100.0) * 255 / 100));
        for (int c = 1; c < 3; ++c) row[i + size_t(c)] = uint8_t(int8_t(std::lround(std::clamp(lab[c], -128.0, 127.0))));
      } else {
        auto *p = reinterpret_cast<uint16_t *>(row.data());
        p[i] = uint16_t(std::lround(std::clamp(lab[0], 0.0, 100.0) * 65535 / 100));
        for (int c = 1; c < 3; ++c)
          p[i + size_t(c)] = uint16_t(int16_t(std::lround(std::clamp(lab[c] * 256, -32768.0, 32767.0))));
      }
    }
    ASSERT_GE(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 0);
  }
  TIFFClose(tif);
}

}  // namespace

TEST(TiffRead, LabPicturesShowTheColoursTheyWereMadeFrom) {
  // Grey ramps, saturated and dark colours: the formulas' sRGB in, L*a*b* files, the reader's
  // sRGB out. At 8 bits the steps of whole a* and b* units alone move a channel near zero next
  // to a bright one by a dozen levels (green with hardly any red); the mean stays low.
  Rgb original;
  original.w = 96, original.h = 64;
  for (int y = 0; y < original.h; ++y)
    for (int x = 0; x < original.w; ++x) {
      const int band = y / 16;
      const uint8_t v = uint8_t(x * 255 / (original.w - 1)), u = uint8_t(255 - v);
      const uint8_t colours[4][3] = {{v, v, v}, {v, u, 40}, {uint8_t(v / 4), uint8_t(v / 3), v}, {255, v, uint8_t(u / 2)}};
      original.pixels.insert(original.pixels.end(), colours[band], colours[band] + 3);
    }
  struct Case {
    int bits;
    double meanTolerance;
    int maxTolerance;
  } cases[] = {{8, 0.8, 14}, {16, 0.1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    const std::string path = TempDir() + "/lab" + std::to_string(c.bits) + ".tif";
    WriteLabTiff(path, original, c.bits);
    Image im;
    ASSERT_EQ(ReadImage(path, &im, "", Tiff()), GBM_ERR_OK);
    ASSERT_EQ(im.bpp, 24);
    const Rgb back = ToRgb(im);
    ASSERT_EQ(back.pixels.size(), original.pixels.size());
    double sum = 0;
    for (size_t i = 0; i < back.pixels.size(); ++i) sum += std::abs(int(back.pixels[i]) - int(original.pixels[i]));
    const double mean = sum / double(back.pixels.size());
    const int most = MaxDifference(back, original);
    std::printf("L*a*b* TIFF, %d bits: mean difference %.2f, largest %d\n", c.bits, mean, most);
    EXPECT_LE(mean, c.meanTolerance);
    EXPECT_LE(most, c.maxTolerance);
  }
}
