/*
 * Checks reading and writing of PNG files from three sides: pixels against Pillow's, result codes
 * for damaged or shortened files, and round trips of generated pictures. Suite files, or cut
 * copies put in the temporary directory, go through ReadImage into an Image, which ToRgb turns
 * into plain RGB where colours are compared. A leading 'x' in a suite file's name marks it as
 * corrupt, and this alone divides the files between the first two tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support_codec.h"

using namespace codectest;

namespace {

int Png() { return TypeOf("x.png"); }

// Pillow 9.4 compares a grey file's tRNS level with samples already scaled to 8 bits (1 to 4
// bit files) or ignores it ("I" mode, 16 bits). For those files the reference comes from
// Pillow's samples with the level matched at the file's own depth.
Rgb GreyTrnsReference(const std::string &path) {
  // Byte 24 is the bit depth: 8 bytes of signature, 8 of chunk length and type, then 4 each for
  // width and height. Scaling is undone before matching: at 4 bits, level 5 arrives as 85, and 85
  // * 15 // 255 gives 5 again. Matching pixels become 0, as over a black background.
  static const char *kScript =
      "import sys\n"
      "from PIL import Image\n"
      "src, dst = sys.argv[1], sys.argv[2]\n"
      "depth = open(src, 'rb').read()[24]\n"
      "im = Image.open(src); im.load()\n"
      "t = im.info['transparency']\n"
      "out = bytearray()\n"
      "for v in im.getdata():\n"
      "    raw = v * ((1 << depth) - 1) // 255 if depth < 8 else v\n"
      "    g = 0 if raw == t else (v >> 8 if depth == 16 else v)\n"
      "    out += bytes((g, g, g))\n"
      "open(dst, 'wb').write(b'%d %d\\n' % im.size + out)\n";
  std::string script = TempDir() + "/grey_trns.py", out = TempDir() + "/grey_trns.rgb";
  { std::ofstream(script) << kScript; }
  // The script's stream was a temporary, closed at the end of its statement, so Python finds the
  // whole text on disk.
  if (std::system(("/usr/bin/python3 " + script + " " + path + " " + out).c_str()) != 0) return Rgb{};
  return ReadRgbFile(out);
}

TEST(PngSuite, EveryValidFileDecodesToPillowsPixels) {
  if (!PillowAvailable()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL for the references";
  std::vector<std::string> files, paths;
  for (const std::string &f : SuiteFiles("pngsuite", ".png"))
    if (f[0] != 'x') files.push_back(f), paths.push_back(Testdata("pngsuite/" + f));
  ASSERT_GE(files.size(), 161u);
  std::vector<Rgb> expected = PillowDecode(paths);
  // Indices must stay in step across files, paths and expected, since the reference is replaced by
  // position.
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i] == "tbbn0g04.png" || files[i] == "tbwn0g16.png") expected[i] = GreyTrnsReference(paths[i]);
  int matched = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    Image im;
    ASSERT_EQ(ReadImage(paths[i], &im, "", Png()), GBM_ERR_OK);
    // A reference that could not be made has no width; it fails here instead of being compared.
    ASSERT_GT(expected[i].w, 0);
    int diff = MaxDifference(ToRgb(im), expected[i]);
    EXPECT_EQ(diff, 0);
    matched += diff == 0;
  }
  std::printf("PngSuite: %d of %zu valid files match Pillow\n", matched, files.size());
}

TEST(PngSuite, EveryCorruptFileIsRejected) {
  int rejected = 0, total = 0;
  for (const std::string &f : SuiteFiles("pngsuite", ".png")) {
    if (f[0] != 'x') continue;
    ++total;
    for (const char *options : {"", "errok"}) {
      Image im;
      GBM_ERR rc = ReadImage(Testdata("pngsuite/" + f), &im, options, Png());
      EXPECT_NE(rc, GBM_ERR_OK) << f << " with \"" << options << "\"";
      // Only the pass without options counts, so the figure is per file and comparable with total;
      // errok must not rescue these files either.
      rejected += rc != GBM_ERR_OK && options[0] == 0;
    }
  }
  EXPECT_EQ(total, 14);
  std::printf("PngSuite: %d of %d corrupt files rejected\n", rejected, total);
}

// There is no 2-bit result, so 2 becomes 4, and 16-bit grey becomes 8. Alpha, or a transparent
// grey level, gives 24 because the blended colour need not be grey; a palette file with
// transparency stays at 8.
TEST(PngSuite, DepthsReduceToThePixelModel) {
  struct Case {
    const char *file;
    int bpp;
  } cases[] = {
      {"basn0g01.png", 1}, {"basn0g02.png", 4}, {"basn0g04.png", 4}, {"basn0g08.png", 8}, {"basn0g16.png", 8},
      {"basn2c08.png", 24}, {"basn2c16.png", 24}, {"basn3p01.png", 1}, {"basn3p02.png", 4}, {"basn3p04.png", 4},
      {"basn3p08.png", 8}, {"basn4a08.png", 24}, {"basn6a16.png", 24}, {"tbbn3p08.png", 8}, {"tbwn0g16.png", 24},
  };
  for (const Case &c : cases) {
    Image im;
    ASSERT_EQ(ReadImage(Testdata(std::string("pngsuite/") + c.file), &im), GBM_ERR_OK) << c.file;
    EXPECT_EQ(im.bpp, c.bpp) << c.file;
  }
}

TEST(PngSuite, BackgroundOptionColoursTransparentPixels) {
  Image black, white;
  const std::string path = Testdata("pngsuite/basn6a08.png");
  ASSERT_EQ(ReadImage(path, &black), GBM_ERR_OK);
  ASSERT_EQ(ReadImage(path, &white, "background=ffffff"), GBM_ERR_OK);
  // The top-left pixel of this image is fully transparent.
  Rgb b = ToRgb(black), w = ToRgb(white);
  EXPECT_EQ(b.pixels[0] + b.pixels[1] + b.pixels[2], 0);
  // The AND is 255 only if all three channels are 255.
  EXPECT_EQ(w.pixels[0] & w.pixels[1] & w.pixels[2], 255);
}

TEST(PngTruncation, IsAnErrorUnlessErrokThenTheRestIsZero) {
  const std::string path = TempDir() + "/cut.png";
  // The second file is interlaced, but its bottom row also comes in the last pass, so a cut at two
  // thirds loses it there too.
  for (const char *source : {"basn2c08.png", "basi0g08.png", "basn6a08.png"}) {
    SCOPED_TRACE(source);
    std::vector<uint8_t> bytes = FileBytes(Testdata(std::string("pngsuite/") + source));
    ASSERT_GT(bytes.size(), 100u);
    bytes.resize(bytes.size() * 2 / 3);
    PutFileBytes(path, bytes);
    Image im;
    EXPECT_EQ(ReadImage(path, &im), GBM_ERR_READ);
    ASSERT_EQ(ReadImage(path, &im, "errok"), GBM_ERR_OK);
    // The last rows of the file (the first of the bottom-up buffer) were never decoded.
    bool firstRowZero = true;
    // Counts pixel bytes only, leaving out any row padding: 32 pixels at 24 bits are 96 bytes.
    for (size_t i = 0; i < size_t(im.w) * size_t(im.bpp) / 8; ++i) firstRowZero &= im.data[i] == 0;
    EXPECT_TRUE(firstRowZero);
  }
  std::remove(path.c_str());
}

TEST(PngTruncation, CutAnywhereNeverFaults) {
  std::vector<uint8_t> bytes = FileBytes(Testdata("pngsuite/basi6a16.png"));
  const std::string path = TempDir() + "/cuts.png";
  // Starts with an empty file, then grows by 37 bytes a time.
  for (size_t n = 0; n < bytes.size(); n += 37) {
    PutFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
    for (const char *options : {"", "errok"}) {
      Image im;
      GBM_ERR rc = ReadImage(path, &im, options, Png());
      EXPECT_TRUE(rc == GBM_ERR_OK || rc == GBM_ERR_READ || rc == GBM_ERR_BAD_MAGIC) << n << " " << rc;
    }
  }
  std::remove(path.c_str());
}

TEST(PngWrite, EveryBitCountRoundTrips) {
  for (int bpp : {1, 4, 8, 24}) {
    // A width of 37 ends rows inside a byte at 1 and 4 bits: 37 bits take 5 bytes, with 3 bits
    // spare.
    ExpectRoundTrip(Pattern(37, 21, bpp), "pattern.png");
    ExpectRoundTrip(Pattern(1, 1, bpp), "dot.png");
  }
  ExpectRoundTrip(GreyPattern(16, 16, 8), "grey.png");
}

TEST(PngWrite, AFailingDescriptorIsAWriteError) {
  // This device opens normally but fails each write for lack of space, so the error comes from
  // writing, not opening.
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  Image im = Pattern(64, 64, 24);
  GbmImageHeader h{};
  h.w = im.w, h.h = im.h, h.bpp = im.bpp;
  EXPECT_EQ(gbm_write("x.png", fd, Png(), &h, im.palette.data(), im.data.data(), ""), GBM_ERR_WRITE);
  close(fd);
}

}  // namespace
