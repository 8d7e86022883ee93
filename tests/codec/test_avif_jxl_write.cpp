// The two writers of the newer formats: lossless and lossy round trips, the quality option,
// and the bit counts they refuse.
#include <gtest/gtest.h>

#include "support_readers.h"
#include "support_smooth.h"

using namespace codectest;

namespace {

struct WriterCase {
  const char *ext;
  int losslessTolerance;  // back through the library
  int lossyTolerance;     // quality=95 of a smooth picture
  const char *badQuality;
  Rgb (*reference)(const std::string &path);  // the format's independent reader
  bool referenceReadsLossless;
  bool (*referenceAvailable)();
};

Rgb Magick(const std::string &path) { return MagickDecode(path); }

const WriterCase kWriterCases[] = {
    // libheif 1.15 keeps RGB (no YCbCr, no subsampling) but rounds a step on the way, as its
    // own heif-enc -L does; ImageMagick 6.9 turns what libheif gives it from YCbCr to RGB
    // itself, whatever the file's matrix says, so it cannot read such a file.
    {"avif", 1, 8, "quality=101", Magick, false, MagickAvailable},
    {"jxl", 0, 8, "quality=-1", DjxlDecode, true, [] { return CjxlAvailable() && MagickAvailable(); }},
};

TEST(ModernWriters, LosslessKeepsThePixelsAndQualityStaysClose) {
  for (const WriterCase &c : kWriterCases) {
    SCOPED_TRACE(c.ext);
    const Image picture = Picture(61, 37), smooth = Smooth(61, 37, 24);
    const std::string lossless = TempDir() + "/written_lossless." + c.ext, lossy = TempDir() + "/written_lossy." + c.ext;
    ASSERT_EQ(WriteImage(lossless, picture, "lossless"), GBM_ERR_OK);
    ASSERT_EQ(WriteImage(lossy, smooth, "quality=95"), GBM_ERR_OK);
    Image back, backLossy;
    ASSERT_EQ(ReadImage(lossless, &back), GBM_ERR_OK);
    EXPECT_LE(MaxDifference(ToRgb(back), ToRgb(picture)), c.losslessTolerance);
    ASSERT_EQ(ReadImage(lossy, &backLossy), GBM_ERR_OK);
    EXPECT_LE(MaxDifference(ToRgb(backLossy), ToRgb(smooth)), c.lossyTolerance);
    if (!c.referenceAvailable()) continue;
    if (c.referenceReadsLossless) {
      EXPECT_LE(MaxDifference(c.reference(lossless), ToRgb(back)), 1) << "read by the reference";
    }
    EXPECT_LE(MaxDifference(c.reference(lossy), ToRgb(backLossy)), 3) << "read by the reference";
  }
}

TEST(ModernWriters, QualityIsHonouredAndCheckedAndOnly24BitsWrite) {
  for (const WriterCase &c : kWriterCases) {
    SCOPED_TRACE(c.ext);
    const Image picture = Picture(96, 64);
    const std::string low = TempDir() + "/low." + c.ext, high = TempDir() + "/high." + c.ext;
    ASSERT_EQ(WriteImage(low, picture, "quality=10"), GBM_ERR_OK);
    ASSERT_EQ(WriteImage(high, picture, "quality=95"), GBM_ERR_OK);
    EXPECT_LT(FileBytes(low).size(), FileBytes(high).size());
    EXPECT_EQ(WriteImage(low, picture, c.badQuality), GBM_ERR_BAD_OPTION);
    for (int bpp : {1, 4, 8}) EXPECT_EQ(WriteImage(low, Pattern(8, 8, bpp)), GBM_ERR_NOT_SUPP) << bpp;
  }
  // HEIC reads but does not write.
  EXPECT_EQ(WriteImage(TempDir() + "/x.heic", Picture(8, 8)), GBM_ERR_NOT_SUPP);
}

}  // namespace
