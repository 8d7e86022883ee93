/*
 * Checks JPEG 2000 reading against ImageMagick, which both makes the files and decodes them for
 * comparison. Each test writes its files into TempDir and is skipped where ImageMagick is not
 * available. The later tests cut or patch the bytes of a good file and expect a particular error
 * code.
 */
#include <gtest/gtest.h>

#include "support_readers.h"

using namespace codectest;

namespace {

// The convert string goes between source and target on ImageMagick's command line; bpp and
// tolerance are what the reader's result is then held to.
struct Jp2Case {
  const char *name, *convert;
  int bpp, tolerance;
};

// Both sides decode through libopenjp2; 16-bit samples become 8 bits by the high byte here and
// by rounding in ImageMagick.
const Jp2Case kJp2Cases[] = {
    {"colour.jp2", "", 24, 0},
    {"codestream.j2k", "", 24, 0},
    {"lossy.jp2", "-quality 30", 24, 0},
    {"grey.jp2", "-colorspace gray", 8, 0},
    {"deep.jp2", "-depth 16", 24, 1},
    {"alpha.jp2", "-alpha set -channel A -fx 'i/w' +channel", 24, 1},
};

TEST(Jp2Read, EveryKindDecodesAsImageMagickDecodesIt) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick with JPEG 2000";
  const std::string source = SourcePng(Picture(67, 45), "jp2_source.png");
  for (const Jp2Case &c : kJp2Cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempDir() + "/" + c.name;
    ASSERT_TRUE(Shell("convert '" + source + "' " + c.convert + " '" + path + "' 2>/dev/null"));
    Image im;
    ExpectReadsLike(path, 67, 45, c.bpp, MagickDecode(path), c.tolerance, &im);
    ExpectBrokenFilesRefused(path, true);
  }
}

TEST(Jp2Read, TruncatedIsAnErrorUnlessErrok) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick with JPEG 2000";
  const std::string path = TempDir() + "/whole.jp2", cut = TempDir() + "/cut.jp2";
  ASSERT_TRUE(Shell("convert '" + SourcePng(Picture(200, 120), "jp2_cut.png") + "' '" + path + "'"));
  std::vector<uint8_t> bytes = FileBytes(path);
  bytes.resize(bytes.size() * 3 / 4);
  PutFileBytes(cut, bytes);
  Image back;
  EXPECT_EQ(ReadImage(cut, &back), GBM_ERR_READ);
  EXPECT_EQ(ReadImage(cut, &back, "errok"), GBM_ERR_OK);
  EXPECT_EQ(ReadImage(TempDir() + "/not.jp2", &back), GBM_ERR_READ);  // no such file
  PutFileBytes(cut, std::vector<uint8_t>(64, 0x42));
  EXPECT_EQ(ReadImage(cut, &back), GBM_ERR_BAD_MAGIC);
}

// A header claiming a tile per pel would have libopenjp2 set up each tile before any data.
TEST(Jp2Read, AHeaderClaimingTensOfThousandsOfTilesIsRefused) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick with JPEG 2000";
  const std::string path = TempDir() + "/tiles.j2k";
  ASSERT_TRUE(Shell("convert '" + SourcePng(Picture(200, 120), "jp2_tiles.png") + "' '" + path + "'"));
  std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_GT(bytes.size(), 42u);
  // A bare codestream has no boxes around it, so its marker segments sit at fixed offsets from the
  // first byte.
  ASSERT_EQ(bytes[3], 0x51);  // SIZ follows SOC
  Image back;
  // The untouched file must read first, so that the refusal below can only come from the patched
  // tile size.
  ASSERT_EQ(ReadImage(path, &back), GBM_ERR_OK);
  // Bytes 24 and 28 hold the tile width and height as big-endian 32-bit numbers. Setting both to 1
  // makes a 200 x 120 picture claim 24000 tiles.
  for (int at : {24, 28}) bytes[at] = bytes[at + 1] = bytes[at + 2] = 0, bytes[at + 3] = 1;  // 1 x 1 tiles
  PutFileBytes(path, bytes);
  EXPECT_EQ(ReadImage(path, &back), GBM_ERR_NOT_SUPP);
  EXPECT_EQ(ReadImage(path, &back, "errok"), GBM_ERR_NOT_SUPP);
}

}  // namespace
