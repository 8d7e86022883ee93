// Hostile files (tests/support/hostile_files.h) end as each case says, for every format; the
// sanitizer build runs the same reads for stray accesses and undefined behaviour. Their
// memory is measured by codec_memory_tests.
#include <gtest/gtest.h>

#include "hostile_files.h"
#include "support_codec.h"

using namespace codectest;

namespace {

void ExpectEnds(const std::vector<hostile::File> &files) {
  for (const hostile::File &f : files) {
    SCOPED_TRACE(f.name + " with \"" + f.options + "\"");
    const std::string path = TempDir() + "/" + f.name;
    PutFileBytes(path, f.bytes);
    Image image;
    GBM_ERR rc = ReadImage(path, &image, f.options.c_str());
    if (f.expected != hostile::kAnyResult) {
      EXPECT_EQ(rc, f.expected) << gbm_err(rc);
    }
    std::remove(path.c_str());
  }
}

// The file's pixels, read without options; w == 0 when the read failed.
Rgb ReadAsRgb(const std::string &name, const std::vector<uint8_t> &bytes) {
  const std::string path = TempDir() + "/" + name;
  PutFileBytes(path, bytes);
  Image image;
  GBM_ERR rc = ReadImage(path, &image, "");
  std::remove(path.c_str());
  return rc == GBM_ERR_OK ? ToRgb(image) : Rgb{};
}

}  // namespace

TEST(HostileGif, RestorePreviousImagesEndWell) { ExpectEnds(hostile::Gif()); }
TEST(HostilePng, HugeAncillaryChunksAreRefusedBeforeTheyAreAllocated) { ExpectEnds(hostile::Png()); }
TEST(HostileTiff, SampleCountsNoPathReadsAreRefusedAndDirectoryLoopsEnd) { ExpectEnds(hostile::Tiff()); }
TEST(HostileJpeg, CorruptDataScanFloodsAndHugeCoefficientsEnd) { ExpectEnds(hostile::Jpeg()); }
TEST(HostileWebp, TinyLosslessFilesOfLargePicturesDecode) { ExpectEnds(hostile::Webp()); }
TEST(HostileJp2, HugeTilePartsAndTileCountsAreRefusedBeforeLibopenjp2Reserves) { ExpectEnds(hostile::Jp2()); }

TEST(HostilePng, ABrokenColourProfileIsIgnoredNotFatal) {
  // The ancillary chunk limit must not come from making libpng's benign errors fatal.
  Rgb rgb = ReadAsRgb("profile.png", hostile::PngWithBrokenProfile());
  ASSERT_EQ(rgb.w, 2);
  EXPECT_EQ(rgb.pixels[0], 0x10);
  EXPECT_EQ(rgb.pixels[2], 0x30);
}

TEST(HostileGif, RestorePreviousPutsBackTheScreenBeforeTheNextImage) {
  Rgb rgb = ReadAsRgb("restored.gif", hostile::GifRestoreProbe());
  ASSERT_EQ(rgb.w, 16);
  EXPECT_EQ(rgb.pixels[0], 255);  // red at (0, 0) again
  EXPECT_EQ(rgb.pixels[1], 0);
  EXPECT_EQ(rgb.pixels[3], 0);    // black at (1, 0)
}

TEST(HostileOptions, IndexNumbersThatDoNotFitAreBadOptions) {
  // One multi-image file per reader that takes index=N.
  const std::string gif = TempDir() + "/index.gif";
  PutFileBytes(gif, hostile::Gif()[0].bytes);
  const std::string tif = TempDir() + "/index.tif";
  ASSERT_EQ(WriteImage(tif, Pattern(8, 8, 8)), GBM_ERR_OK);
  struct Case {
    const char *options;
    GBM_ERR expected;
  } cases[] = {
      {"index=0", GBM_ERR_OK},
      {"index=99999999999999999999", GBM_ERR_BAD_OPTION},
      {"index=-99999999999999999999", GBM_ERR_BAD_OPTION},
      {"index=18446744073709551616", GBM_ERR_BAD_OPTION},
      {"index=2147483648", GBM_ERR_BAD_OPTION},
      {"index=1x", GBM_ERR_BAD_OPTION},
      {"index=one", GBM_ERR_BAD_OPTION},
      {"errok,index=99999999999999999999", GBM_ERR_BAD_OPTION},
  };
  for (const std::string &path : {gif, tif}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(path + " " + c.options);
      Image image;
      EXPECT_EQ(ReadImage(path, &image, c.options), c.expected);
    }
  }
}
