// Colour conversion of pictures big enough to be split across threads (ctest label "threads").
#include <gtest/gtest.h>

#include "support_readers.h"

using namespace codectest;

namespace {

const std::string kProfiles = "/usr/share/color/icc/colord/";

TEST(ColourThreads, BigPicturesConvertAsLittleCmsDoesOnEveryFormat) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick";
  const std::string source = SourcePng(Picture(1500, 1000), "big_source.png");
  // JPEG converts while it decodes; the others once decoded.
  for (const char *ext : {"jpg", "png", "tif"}) {
    SCOPED_TRACE(ext);
    const std::string path = TempDir() + "/big_adobe." + ext;
    ASSERT_TRUE(Shell("convert '" + source + "' -profile " + kProfiles + "sRGB.icc -profile " + kProfiles +
                      "AdobeRGB1998.icc -quality 95 -define png:exclude-chunk=gAMA,cHRM,sRGB '" + path + "'"));
    Image im;
    ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
    // ImageMagick through LittleCMS, from the same stored values.
    EXPECT_LE(MaxDifference(ToRgb(im), MagickDecode(path, "-profile " + kProfiles + "sRGB.icc")), 2);
  }
}

TEST(ColourThreads, ABrokenBigJpegEndsItsConversionWorkers) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick";
  const std::string path = TempDir() + "/big_broken.jpg";
  ASSERT_TRUE(Shell("convert '" + SourcePng(Picture(1500, 1000), "big_broken.png") + "' -profile " + kProfiles +
                    "sRGB.icc -profile " + kProfiles + "AdobeRGB1998.icc '" + path + "'"));
  std::vector<uint8_t> bytes = FileBytes(path);
  bytes.resize(bytes.size() / 2);
  PutFileBytes(path, bytes);
  Image im;
  EXPECT_EQ(ReadImage(path, &im), GBM_ERR_READ);
  EXPECT_EQ(ReadImage(path, &im, "errok"), GBM_ERR_OK);
}

}  // namespace
