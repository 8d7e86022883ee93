/*
 * Runs files with embedded colour profiles through the reader and measures how far their pixels
 * land from the sRGB picture they were made from. The picture tests save Patches as a PNG, let a
 * shell command tag, convert or re-encode it, and read the result back; where the stored values
 * matter, a second read with "nocolor" supplies them. These tests skip themselves without
 * ImageMagick, and the JPEG XL step also needs cjxl. The last test uses no pictures: it hands
 * profile bytes straight to codec::ProfileFits and codec::ColourTransform.
 */
#include <gtest/gtest.h>

#include "color.h"
#include "hostile_files.h"
#include "support_readers.h"

using namespace codectest;

namespace {

const std::string kProfiles = "/usr/share/color/icc/colord/";

// Flat patches of saturated and middle colours, 8 pixels square (whole JPEG blocks).
Image Patches() {
  static const uint8_t colours[][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
                                       {0, 255, 255}, {255, 0, 255},   {230, 120, 30},  {40, 160, 90},
                                       {90, 60, 200}, {250, 250, 250}, {128, 128, 128}, {20, 20, 20},
                                       {200, 30, 80}, {120, 200, 240}, {60, 90, 20},    {255, 180, 200}};
  Image im = Pattern(32, 32, 24);
  // 32 pixels of 3 bytes make 96, already a multiple of 4, so the rows need no padding.
  const size_t stride = 32 * 3;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Four patches to a row of the grid: x = 9, y = 17 gives 2 * 4 + 1 = 9, the patch {250, 250,
      // 250}.
      const uint8_t *c = colours[(y / 8) * 4 + x / 8];
      uint8_t *p = im.data.data() + stride * size_t(y) + 3 * size_t(x);
      // The table is in RGB order, the image data in BGR.
      p[0] = c[2], p[1] = c[1], p[2] = c[0];
    }
  return im;
}

struct ColourCase {
  const char *name, *convert;
  double deltaE;     // to the sRGB original
  int storedTolerance;  // nocolor against ImageMagick's decode, which converts nothing
};

// No gAMA or cHRM next to the profile: only the profile speaks.
const ColourCase kColourCases[] = {
    {"wide.png", "-define png:exclude-chunk=gAMA,cHRM,sRGB", 2, 0},
    {"wide.tif", "", 2, 0},
    {"wide.webp", "-define webp:lossless=true", 2, 0},
    // JPEG's own YCbCr rounding costs about ΔE 0.5 on these patches untagged (checked below).
    {"wide.jpg", "-quality 100 -sampling-factor 1x1", 2.5, 2},
};

TEST(Colour, WideGamutProfilesConvertToTheOriginalSrgbColours) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick";
  const Image original = Patches();
  const Rgb want = ToRgb(original);
  const std::string source = SourcePng(original, "patches.png");
  for (const char *profile : {"AdobeRGB1998.icc", "WideGamutRGB.icc"}) {
    for (const ColourCase &c : kColourCases) {
      SCOPED_TRACE(std::string(profile) + " " + c.name);
      const std::string path = TempDir() + "/" + profile + "_" + c.name;
      // The first -profile tells ImageMagick what the untagged source is, the second converts the
      // pixels to the wide profile and embeds it. With one -profile alone the values would be
      // tagged but not converted.
      ASSERT_TRUE(Shell("convert '" + source + "' -profile " + kProfiles + "sRGB.icc -profile " + kProfiles + profile +
                        " " + c.convert + " '" + path + "'"));
      Image im, stored;
      ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
      EXPECT_LE(MaxDeltaE(ToRgb(im), want), c.deltaE);
      ASSERT_EQ(ReadImage(path, &stored, "nocolor"), GBM_ERR_OK);
      EXPECT_LE(MaxDifference(ToRgb(stored), MagickDecode(path)), c.storedTolerance);
      // Proves that the file really holds converted values. Otherwise a reader that ignores
      // profiles could pass the comparison with the original above.
      EXPECT_GT(MaxDeltaE(ToRgb(stored), want), 5) << "the stored values are not sRGB";
    }
    if (CjxlAvailable()) {
      SCOPED_TRACE(std::string(profile) + " lossless JPEG XL");
      // Reuses the PNG that the "wide.png" case wrote for this profile in the loop above, so the
      // name must keep matching that case.
      const std::string png = TempDir() + "/" + profile + "_wide.png", jxl = png + ".jxl";
      ASSERT_TRUE(Shell("cjxl '" + png + "' '" + jxl + "' -d 0 >/dev/null 2>&1"));
      Image im;
      ASSERT_EQ(ReadImage(jxl, &im), GBM_ERR_OK);
      EXPECT_LE(MaxDeltaE(ToRgb(im), want), 2);
    }
  }
}

// Measures the loss of JPEG without any profile. The bound of 1.5 lies below the 2.5 allowed for
// "wide.jpg", so that case keeps some room for the colour conversion itself.
TEST(Colour, JpegAloneStaysWellWithinTheToleranceOfItsCase) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick";
  const std::string path = TempDir() + "/untagged.jpg";
  ASSERT_TRUE(Shell("convert '" + SourcePng(Patches(), "patches_plain.png") +
                    "' -quality 100 -sampling-factor 1x1 '" + path + "'"));
  Image im;
  ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
  EXPECT_LE(MaxDeltaE(ToRgb(im), ToRgb(Patches())), 1.5);
}

TEST(Colour, SrgbProfilesAndDamagedProfilesLeaveTheValues) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick";
  const Image original = Patches();
  const std::string source = SourcePng(original, "patches_srgb.png");
  for (const char *ext : {"png", "tif", "jpg"}) {
    SCOPED_TRACE(ext);
    const std::string path = TempDir() + "/srgb." + ext;
    ASSERT_TRUE(Shell("convert '" + source + "' -profile /usr/share/color/icc/sRGB.icc -quality 100 '" + path + "'"));
    Image tagged, plain;
    ASSERT_EQ(ReadImage(path, &tagged), GBM_ERR_OK);
    ASSERT_EQ(ReadImage(path, &plain, "nocolor"), GBM_ERR_OK);
    // Exact equality, not a tolerance: an sRGB profile must not send the values through a
    // transform that rounds them.
    EXPECT_EQ(MaxDifference(ToRgb(tagged), ToRgb(plain)), 0);
  }
  // A profile whose tags are nonsense: the picture reads as stored.
  const std::string path = TempDir() + "/damaged.png";
  ASSERT_TRUE(Shell("convert '" + source + "' -profile " + kProfiles + "AdobeRGB1998.icc '" + path + "'"));
  ASSERT_TRUE(Shell("convert '" + path + "' -define png:exclude-chunk=gAMA,cHRM +profile '*' '" + path + ".plain.png'"));
  // The size field in the header below, 0x0230, is these same 560 bytes, so the length agrees. The
  // filler makes the tag count at byte 128 read 0x41414141, far more tags than the profile could
  // hold.
  std::vector<uint8_t> icc(560, 0x41);
  // Its header says RGB display profile, its tag table points nowhere.
  const uint8_t head[] = {0, 0, 2, 0x30, 'l', 'c', 'm', 's', 2, 0x10, 0, 0, 'm', 'n', 't', 'r', 'R', 'G', 'B', ' ',
                          'X', 'Y', 'Z', ' '};
  std::copy(head, head + sizeof(head), icc.begin());
  icc[36] = 'a', icc[37] = 'c', icc[38] = 's', icc[39] = 'p';
  const std::string iccPath = TempDir() + "/damaged.icc";
  PutFileBytes(iccPath, icc);
  ASSERT_TRUE(Shell("convert '" + path + ".plain.png' -define png:exclude-chunk=gAMA,cHRM -profile '" + iccPath +
                    "' '" + path + "' 2>/dev/null"));
  Image im, plain;
  ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
  ASSERT_EQ(ReadImage(path, &plain, "nocolor"), GBM_ERR_OK);
  EXPECT_EQ(MaxDifference(ToRgb(im), ToRgb(plain)), 0);
}

TEST(Colour, ProfilesWhoseTablesDoNotFitTheirTagsAreUnused) {
  // Every real profile here fits; the same cut short, or stating tables it does not hold, does not.
  for (const std::string &name : ListDir(kProfiles, ".icc")) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> icc = FileBytes(kProfiles + name);
    // 128 bytes of header and 4 of tag count come before the first tag entry.
    ASSERT_GT(icc.size(), 132u);
    EXPECT_TRUE(codec::ProfileFits(icc.data(), icc.size()));
    EXPECT_FALSE(codec::ProfileFits(icc.data(), icc.size() - 1));
  }
  const std::vector<uint8_t> huge = hostile::IccHugeTable();
  EXPECT_FALSE(codec::ProfileFits(huge.data(), huge.size()));
  EXPECT_FALSE(codec::ColourTransform(huge.data(), huge.size()).Active());
  struct Case {
    const char *what;
    size_t at;  // the byte changed in the profile
    uint8_t value;
  } cases[] = {
      {"a grid of 16 points", 144 + 10, 16},    // 16^3 * 15 * 2 bytes, in a tag of 364
      {"a tag past the end", 132 + 11, 0xFF},   // the tag's size
      {"a tag table past the end", 131, 200},  // 200 tags
  };
  // Each case starts from a fresh copy of huge and replaces one byte. The numbers are big-endian,
  // so offset 131 is the low byte of the tag count: 200 entries of 12 bytes would take 2400 bytes
  // after offset 132.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> icc = huge;
    icc[c.at] = c.value;
    EXPECT_FALSE(codec::ProfileFits(icc.data(), icc.size()));
  }
  // A grid of 2 points fits the bytes the tag holds.
  std::vector<uint8_t> small = huge;
  // 2^3 * 15 * 2 = 240 bytes, within the tag's 364. As no other byte differs from huge, this also
  // shows that the grid alone is what makes huge not fit.
  small[144 + 10] = 2;
  EXPECT_TRUE(codec::ProfileFits(small.data(), small.size()));
}

}  // namespace
