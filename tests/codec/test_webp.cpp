#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "format.h"
#include "hostile_files.h"
#include "support_codec.h"
#include "support_magick.h"
#include "support_smooth.h"

using namespace codectest;

namespace {

// WebP files of each kind, made by Pillow: lossy, lossless, and both with alpha.
std::vector<std::string> PillowWebps() {
  // The names in the last list must match those the script saves. 61 columns by 37 rows of (x * 9
  // + y) % 256 run through all alpha values, from fully clear to opaque.
  return PillowMake("make_webps.py",
                    "import sys\n"
                    "from PIL import Image\n"
                    "d = sys.argv[1]\n"
                    "im = Image.new('RGBA', (61, 37))\n"
                    "im.putdata([((x * 4) % 256, (y * 7) % 256, (x * y) % 256, (x * 9 + y) % 256) for y in range(37) for x in range(61)])\n"
                    "im.convert('RGB').save(d + '/lossy.webp', quality=80)\n"
                    "im.convert('RGB').save(d + '/lossless.webp', lossless=True)\n"
                    "im.save(d + '/alpha_lossy.webp', quality=80)\n"
                    "im.save(d + '/alpha_lossless.webp', lossless=True)\n",
                    {"lossy.webp", "lossless.webp", "alpha_lossy.webp", "alpha_lossless.webp"});
}

TEST(WebpRead, EveryKindDecodesAsPillowDecodesIt) {
  if (!PillowAvailable()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL";
  std::vector<std::string> files = PillowWebps();
  // Stops here when files are lacking; with an empty list the loop below would pass without
  // checking anything.
  ASSERT_EQ(files.size(), 4u);
  std::vector<Rgb> expected = PillowDecode(files);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    Image im;
    ASSERT_EQ(ReadImage(files[i], &im), GBM_ERR_OK);
    // Pictures with alpha also come back as 24 bpp, so the alpha is already worked into the
    // colours.
    EXPECT_EQ(im.bpp, 24);
    // The same decoder on both sides; premultiplying rounds its own way.
    EXPECT_LE(MaxDifference(ToRgb(im), expected[i]), 1);
  }
}

TEST(WebpRead, LargeAlphaPicturesAreReadInBandsAsInOne) {
  // Over 32 megapixels with alpha the reader decodes each band on its own (see the memory
  // test); every row must still land in its place.
  if (!PillowAvailable()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL";
  const int w = 6000, h = 5801;  // the last band is a row shorter
  const std::string path = PillowAlphaWebp(w, h);
  ASSERT_FALSE(path.empty());
  Image im;
  ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
  Rgb rgb = ToRgb(im);
  int worst = 0;
  // Samples 829 rows of 462 pixels instead of all 34.8 million, and keeps only the worst
  // difference so that a failure is reported once.
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 13)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int(rgb.pixels[(size_t(y) * w + x) * 3 + c]) - AlphaWebpChannel(x, y, c)));
  EXPECT_LE(worst, 1);
  // Cut short and read with errok: the top rows as decoded, the rest zero, row by row.
  std::vector<uint8_t> bytes = FileBytes(path);
  const std::string cut = path + ".cut.webp";
  PutFileBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() * 3 / 4)));
  Image part;
  ASSERT_EQ(ReadImage(cut, &part, "errok"), GBM_ERR_OK);
  Rgb partRgb = ToRgb(part);
  int decoded = 0, bad = 0;
  bool zeroSeen = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t *row = &partRgb.pixels[size_t(y) * w * 3];
    // A row counts as not decoded when all its bytes are zero, which needs a test picture without
    // wholly black rows.
    bool zero = std::all_of(row, row + size_t(w) * 3, [](uint8_t v) { return v == 0; });
    if (zero) {
      zeroSeen = true;
      continue;
    }
    ++decoded;
    if (zeroSeen) ++bad;  // a decoded row below the cut
    // Adds one for each sampled channel more than 1 off, so bad counts misplaced rows and wrong
    // values together.
    for (int x = 0; x < w; x += 97)
      for (int c = 0; c < 3; ++c) bad += std::abs(int(row[size_t(x) * 3 + c]) - AlphaWebpChannel(x, y, c)) > 1;
  }
  EXPECT_GT(decoded, h / 4);
  // Fewer rows than h proves that the cut really reached the picture data.
  EXPECT_LT(decoded, h);
  EXPECT_EQ(bad, 0);
  std::remove(cut.c_str());
  std::remove(path.c_str());
}

TEST(WebpRead, TruncatedIsAnErrorUnlessErrok) {
  const std::string path = TempDir() + "/whole.webp", cut = TempDir() + "/cut.webp";
  ASSERT_EQ(WriteImage(path, Smooth(200, 120, 24), "lossless"), GBM_ERR_OK);
  std::vector<uint8_t> bytes = FileBytes(path);
  bytes.resize(bytes.size() * 2 / 3);
  PutFileBytes(cut, bytes);
  Image back;
  EXPECT_EQ(ReadImage(cut, &back), GBM_ERR_READ);
  EXPECT_EQ(ReadImage(cut, &back, "errok"), GBM_ERR_OK);
}

TEST(WebpRead, DamagedOrCutBytesNeverFault) {
  const std::string path = TempDir() + "/damage.webp";
  for (const char *options : {"quality=40", "lossless"}) {
    ASSERT_EQ(WriteImage(path, Smooth(40, 24, 24), options), GBM_ERR_OK);
    // Taken before the loop overwrites path, so each round starts from the intact file.
    const std::vector<uint8_t> bytes = FileBytes(path);
    for (size_t i = 0; i < bytes.size(); i += 5) {
      std::vector<uint8_t> damaged = bytes;
      // The mask moves with the position: at i = 10 it is 0x33 + 10 = 0x3D.
      damaged[i] ^= uint8_t(0x33 + i);
      PutFileBytes(path, damaged);
      for (const char *read : {"", "errok"}) {
        Image back;
        GBM_ERR rc = ReadImage(path, &back, read, TypeOf("x.webp"));
        // A changed byte may still decode, so success passes as well as an error code up to
        // GBM_ERR_READ.
        EXPECT_TRUE(rc >= GBM_ERR_OK && rc <= GBM_ERR_READ) << i << ": " << rc;
      }
      // Keeps the first i bytes; the first round, i = 0, reads an empty file.
      PutFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(i)));
      Image back;
      GBM_ERR rc = ReadImage(path, &back, "errok", TypeOf("x.webp"));
      EXPECT_TRUE(rc >= GBM_ERR_OK && rc <= GBM_ERR_READ) << i << ": " << rc;
    }
  }
}

TEST(WebpWrite, LosslessIsExactAndLossyStaysClose) {
  ExpectRoundTrip(Pattern(37, 21, 24), "pattern.webp", "lossless", 0);
  ExpectRoundTrip(Pattern(1, 1, 24), "dot.webp", "lossless", 0);
  // Lossy WebP keeps colour at half resolution: a smooth picture stays within a few steps.
  ExpectRoundTrip(Smooth(67, 45, 24), "smooth.webp", "quality=95", 8);
}

TEST(WebpWrite, QualityOptionIsHonouredAndChecked) {
  Image im = Smooth(128, 96, 24);
  const std::string low = TempDir() + "/low.webp", high = TempDir() + "/high.webp";
  ASSERT_EQ(WriteImage(low, im, "quality=5"), GBM_ERR_OK);
  ASSERT_EQ(WriteImage(high, im, "quality=95"), GBM_ERR_OK);
  EXPECT_LT(FileBytes(low).size(), FileBytes(high).size());
  // One above WebP's quality scale of 0 to 100. The refused writes reuse low only after its size
  // has been compared.
  EXPECT_EQ(WriteImage(low, im, "quality=101"), GBM_ERR_BAD_OPTION);
  EXPECT_EQ(WriteImage(low, Pattern(8, 8, 8)), GBM_ERR_NOT_SUPP);
  // WebP stores each side in 14 bits, so 16383 is the largest and 16384 is one too wide.
  EXPECT_EQ(WriteImage(low, Smooth(16384, 1, 24)), GBM_ERR_BAD_SIZE);
}


// Frames composed by libwebp's animation decoder, each on the ones before it.
TEST(WebpRead, AnAnimationReadsTheFrameAskedFor) {
  const std::string path = TempDir() + "/animation.webp";
  PutFileBytes(path, hostile::AnimatedWebp({{0, 0, 40, 24, 200, 0, 0}, {10, 6, 8, 8, 0, 200, 0}, {20, 10, 10, 10, 0, 0, 200}},
                                           40, 24));
  auto rgbAt = [](const Image &im, int x, int y) {
    const uint8_t *p = &im.data[size_t((im.w * 3 + 3) / 4 * 4) * size_t(im.h - 1 - y) + size_t(x) * 3];
    return std::vector<int>{p[2], p[1], p[0]};
  };
  struct Case {
    const char *options;
    std::vector<int> at11_7, at21_11;  // inside the second and the third frame
  };
  const Case cases[] = {{"", {200, 0, 0}, {200, 0, 0}},
                        {"index=1", {0, 200, 0}, {200, 0, 0}},
                        {"index=2", {0, 200, 0}, {0, 0, 200}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    Image im;
    ASSERT_EQ(ReadImage(path, &im, c.options), GBM_ERR_OK);
    EXPECT_EQ(im.w, 40);
    EXPECT_EQ(im.h, 24);
    EXPECT_EQ(rgbAt(im, 11, 7), c.at11_7);
    EXPECT_EQ(rgbAt(im, 21, 11), c.at21_11);
    EXPECT_EQ(rgbAt(im, 39, 23), (std::vector<int>{200, 0, 0}));
  }
  Image im;
  EXPECT_EQ(ReadImage(path, &im, "index=3"), GBM_ERR_BAD_OPTION);
}

// An animation as libwebp's own tools make it (gif2webp from an animated GIF): each frame as the
// GIF shows it, and a frame past the last refused.
TEST(WebpRead, AnAnimationMadeByLibwebpsToolsReadsEachFrame) {
  if (!Shell("command -v gif2webp >/dev/null && command -v convert >/dev/null")) GTEST_SKIP() << "needs gif2webp and ImageMagick";
  const std::string gif = TempDir() + "/frames.gif", webp = TempDir() + "/frames.webp";
  ASSERT_TRUE(Shell("convert -size 64x48 xc:'#c80000' \\( -size 64x48 xc:'#00c800' \\) "
                    "\\( -size 64x48 xc:'#0000c8' \\) -set delay 10 -loop 0 '" + gif + "'"));
  ASSERT_TRUE(Shell("gif2webp -quiet -mixed '" + gif + "' -o '" + webp + "'"));
  const struct {
    const char *options;
    int r, g, b;
  } cases[] = {{"", 200, 0, 0}, {"index=1", 0, 200, 0}, {"index=2", 0, 0, 200}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    Image im;
    ASSERT_EQ(ReadImage(webp, &im, c.options), GBM_ERR_OK);
    ASSERT_EQ(im.w, 64);
    ASSERT_EQ(im.h, 48);
    const uint8_t *p = &im.data[size_t((im.w * 3 + 3) / 4 * 4) * 24 + 32 * 3];
    EXPECT_NEAR(p[2], c.r, 8);
    EXPECT_NEAR(p[1], c.g, 8);
    EXPECT_NEAR(p[0], c.b, 8);
  }
  Image im;
  EXPECT_EQ(ReadImage(webp, &im, "index=3"), GBM_ERR_BAD_OPTION);
  std::remove(gif.c_str());
  std::remove(webp.c_str());
}

// Chunks are walked by their lengths; one that runs past the file hides what would follow.
TEST(WebpRead, AChunkLongerThanTheFileEndsTheWalk) {
  std::vector<uint8_t> b = hostile::AnimatedWebp({{0, 0, 40, 24, 200, 0, 0}}, 40, 24);
  const uint8_t junk[] = {'J', 'U', 'N', 'K', 0xF0, 0xFF, 0xFF, 0x7F};
  b.insert(b.begin() + 30 + 14, junk, junk + sizeof junk);  // after VP8X and ANIM
  const uint32_t riff = uint32_t(b.size() - 8);
  for (int k = 0; k < 4; ++k) b[size_t(4 + k)] = uint8_t(riff >> (8 * k));
  const std::string path = TempDir() + "/long_chunk.webp";
  PutFileBytes(path, b);
  Image im;
  EXPECT_EQ(ReadImage(path, &im, "errok"), GBM_ERR_READ);
  // The picture's own chunk claiming more than its list holds, as a decoder of the whole file
  // would meet it.
  ASSERT_EQ(WriteImage(path, Pattern(40, 24, 24), "quality=80"), GBM_ERR_OK);
  b = FileBytes(path);
  b[17] = uint8_t(b[17] + 0x20);  // the VP8 chunk's length, 8 KiB longer
  PutFileBytes(path, b);
  EXPECT_EQ(ReadImage(path, &im), GBM_ERR_READ);
}

// libwebp's second thread filters rows behind the decoding (of a picture dense enough to use
// it): the same picture as on one core.
TEST(WebpRead, ThePictureOnAllCoresIsThePictureOnOne) {
  const std::string path = TempDir() + "/threads.webp";
  ASSERT_EQ(WriteImage(path, Pattern(1280, 1024, 24), "quality=80"), GBM_ERR_OK);
  ExpectOneCoreReadsTheSame(path);
}

}  // namespace
