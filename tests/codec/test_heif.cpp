#include <gtest/gtest.h>

#include "support_readers.h"
#include "support_smooth.h"

using namespace codectest;

namespace {

struct HeifCase {
  const char *name, *convert;  // options between ImageMagick's input and output
  bool alpha;
  int tolerance;
};

// ImageMagick takes YCbCr from libheif and turns it into RGB its own way (chroma not
// interpolated), so the picture is smooth and the tolerance a few steps.
const HeifCase kHeifCases[] = {
    {"photo.heic", "-quality 90", false, 3},
    {"photo.avif", "-quality 90", false, 3},
    {"alpha.avif", "-quality 90", true, 3},
    // (ImageMagick 6.9 reads no alpha back from a HEIC file, so it is no reference for one.)
};

std::string MakeHeif(const HeifCase &c, const std::string &source) {
  const std::string out = TempDir() + "/" + c.name;
  std::string alpha = c.alpha ? " -alpha set -channel A -fx 'i/w' +channel" : "";
  return Shell("convert '" + source + "'" + alpha + " " + c.convert + " '" + out + "' 2>/dev/null") ? out : "";
}

TEST(HeifRead, EveryKindDecodesAsImageMagickDecodesIt) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick with HEIC and AVIF";
  const std::string source = SourcePng(Smooth(67, 45, 24), "heif_source.png");
  for (const HeifCase &c : kHeifCases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeHeif(c, source);
    ASSERT_FALSE(path.empty());
    Image im;
    ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
    EXPECT_EQ(im.w, 67);
    EXPECT_EQ(im.h, 45);
    EXPECT_EQ(im.bpp, 24);
    EXPECT_LE(MaxDifference(ToRgb(im), MagickDecode(path)), c.tolerance);
    ExpectBrokenFilesRefused(path, false);
  }
}

TEST(HeifRead, IndexPicksTopLevelImagesAndPastTheLastIsRefused) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick with HEIC and AVIF";
  const std::string path = MakeHeif(kHeifCases[1], SourcePng(Picture(20, 10), "heif_index.png"));
  ASSERT_FALSE(path.empty());
  Image first, primary;
  ASSERT_EQ(ReadImage(path, &first, "index=0"), GBM_ERR_OK);
  ASSERT_EQ(ReadImage(path, &primary), GBM_ERR_OK);
  EXPECT_EQ(MaxDifference(ToRgb(first), ToRgb(primary)), 0);
  EXPECT_EQ(ReadImage(path, &first, "index=1"), GBM_ERR_BAD_OPTION);
  EXPECT_EQ(ReadImage(path, &first, "index=-1"), GBM_ERR_BAD_OPTION);
}

TEST(AvifWrite, LosslessKeepsTheColoursAndQualityStaysClose) {
  const Image picture = Picture(61, 37), smooth = Smooth(61, 37, 24);
  const std::string lossless = TempDir() + "/lossless.avif", lossy = TempDir() + "/lossy.avif";
  ASSERT_EQ(WriteImage(lossless, picture, "lossless"), GBM_ERR_OK);
  ASSERT_EQ(WriteImage(lossy, smooth, "quality=90"), GBM_ERR_OK);
  Image back;
  ASSERT_EQ(ReadImage(lossless, &back), GBM_ERR_OK);
  // libheif 1.15 keeps RGB (no YCbCr, no subsampling) but rounds a step on the way, as its own
  // heif-enc -L does: within 1, sharp colour edges included.
  EXPECT_LE(MaxDifference(ToRgb(back), ToRgb(picture)), 1);
  ASSERT_EQ(ReadImage(lossy, &back), GBM_ERR_OK);
  EXPECT_LE(MaxDifference(ToRgb(back), ToRgb(smooth)), 8);
  // (ImageMagick 6.9 takes the RGB of a lossless file for YCbCr, so only the lossy one is its to read.)
  if (MagickAvailable()) {
    EXPECT_LE(MaxDifference(MagickDecode(lossy), ToRgb(back)), 3) << "read by ImageMagick";
  }
}

TEST(AvifWrite, QualityIsHonouredAndCheckedAndOnly24BitsWrite) {
  const Image picture = Picture(96, 64);
  const std::string low = TempDir() + "/low.avif", high = TempDir() + "/high.avif";
  ASSERT_EQ(WriteImage(low, picture, "quality=10"), GBM_ERR_OK);
  ASSERT_EQ(WriteImage(high, picture, "quality=95"), GBM_ERR_OK);
  EXPECT_LT(FileBytes(low).size(), FileBytes(high).size());
  EXPECT_EQ(WriteImage(low, picture, "quality=101"), GBM_ERR_BAD_OPTION);
  EXPECT_EQ(WriteImage(low, Pattern(8, 8, 8)), GBM_ERR_NOT_SUPP);
  EXPECT_EQ(WriteImage(TempDir() + "/x.heic", picture), GBM_ERR_NOT_SUPP);
}

}  // namespace
