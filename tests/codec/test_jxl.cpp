#include <gtest/gtest.h>

#include "support_readers.h"
#include "support_smooth.h"

using namespace codectest;

namespace {

struct JxlCase {
  const char *name, *cjxl;
  bool alpha;
  int tolerance;
};

// The reference is libjxl's own djxl (ImageMagick 6.9 has no JPEG XL coder), read from its PNG
// by ImageMagick: what is checked is the reader's handling of rows, alpha and depth.
const JxlCase kJxlCases[] = {
    {"lossless.jxl", "-d 0", false, 0},
    {"lossy.jxl", "-d 1", false, 1},
    {"alpha.jxl", "-d 0", true, 1},  // ImageMagick composites over black with its own rounding
    {"alpha_lossy.jxl", "-d 1", true, 1},
};

std::string MakeJxl(const JxlCase &c, const std::string &source) {
  const std::string out = TempDir() + "/" + c.name;
  return Shell("cjxl '" + source + "' '" + out + "' " + c.cjxl + " >/dev/null 2>&1") ? out : "";
}

Rgb Djxl(const std::string &path) {
  const std::string png = path + ".png";
  return Shell("djxl '" + path + "' '" + png + "' >/dev/null 2>&1") ? MagickDecode(png) : Rgb{};
}

TEST(JxlRead, EveryKindDecodesAsLibjxlsOwnToolDecodesIt) {
  if (!CjxlAvailable() || !MagickAvailable()) GTEST_SKIP() << "needs cjxl, djxl and ImageMagick";
  const std::string plain = SourcePng(Picture(67, 45), "jxl_source.png");
  const std::string alpha = TempDir() + "/jxl_alpha.png";
  // No gAMA or cHRM chunks: cjxl would take them for the picture's colour space.
  ASSERT_TRUE(Shell("convert '" + plain + "' -alpha set -channel A -fx 'i/w' +channel -define png:exclude-chunk=all '" +
                    alpha + "'"));
  for (const JxlCase &c : kJxlCases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeJxl(c, c.alpha ? alpha : plain);
    ASSERT_FALSE(path.empty());
    Image im;
    ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
    EXPECT_EQ(im.w, 67);
    EXPECT_EQ(im.h, 45);
    EXPECT_EQ(im.bpp, 24);
    EXPECT_LE(MaxDifference(ToRgb(im), Djxl(path)), c.tolerance);
    if (!c.alpha && c.tolerance == 0) {
      EXPECT_EQ(MaxDifference(ToRgb(im), ToRgb(Picture(67, 45))), 0);
    }
    ExpectBrokenFilesRefused(path, false);
  }
}

TEST(JxlWrite, LosslessIsExactAndQualityStaysClose) {
  const Image picture = Picture(61, 37), smooth = Smooth(61, 37, 24);
  const std::string lossless = TempDir() + "/written_lossless.jxl", lossy = TempDir() + "/written_lossy.jxl";
  ASSERT_EQ(WriteImage(lossless, picture, "lossless"), GBM_ERR_OK);
  ASSERT_EQ(WriteImage(lossy, smooth, "quality=95"), GBM_ERR_OK);
  Image back;
  ASSERT_EQ(ReadImage(lossless, &back), GBM_ERR_OK);
  EXPECT_EQ(MaxDifference(ToRgb(back), ToRgb(picture)), 0);
  ASSERT_EQ(ReadImage(lossy, &back), GBM_ERR_OK);
  EXPECT_LE(MaxDifference(ToRgb(back), ToRgb(smooth)), 8);
  if (CjxlAvailable() && MagickAvailable()) {
    EXPECT_EQ(MaxDifference(Djxl(lossless), ToRgb(picture)), 0) << "read by djxl";
    EXPECT_LE(MaxDifference(Djxl(lossy), ToRgb(back)), 1) << "read by djxl";
  }
}

TEST(JxlWrite, QualityIsHonouredAndCheckedAndOnly24BitsWrite) {
  const Image picture = Picture(96, 64);
  const std::string low = TempDir() + "/low.jxl", high = TempDir() + "/high.jxl";
  ASSERT_EQ(WriteImage(low, picture, "quality=10"), GBM_ERR_OK);
  ASSERT_EQ(WriteImage(high, picture, "quality=95"), GBM_ERR_OK);
  EXPECT_LT(FileBytes(low).size(), FileBytes(high).size());
  EXPECT_EQ(WriteImage(low, picture, "quality=-1"), GBM_ERR_BAD_OPTION);
  EXPECT_EQ(WriteImage(low, Pattern(8, 8, 4)), GBM_ERR_NOT_SUPP);
}

}  // namespace
