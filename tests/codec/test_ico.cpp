/*
 * Checks the icon and cursor reader with files made by ImageMagick and files assembled byte by
 * byte. BitmapBytes builds one bitmap with its palette, pixels and mask, and IconFile puts a
 * directory in front of several of them. The tests read each image through index=N, compare it
 * with ImageMagick's decoding, and check which image is chosen without an index. The last test
 * alters single fields of a good file and expects a refusal.
 */
#include <gtest/gtest.h>

#include "support_readers.h"

using namespace codectest;

namespace {

// One bitmap image of an icon file, as the test lays it out.
struct IconBitmap {
  int w, h, bits;
  bool masked;  // every third pixel transparent by the AND mask
};

void Le16(std::vector<uint8_t> &b, unsigned v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
// Low half first: 0x00010203 becomes 03 02 01 00.
void Le32(std::vector<uint8_t> &b, uint32_t v) { Le16(b, v & 0xFFFF), Le16(b, v >> 16); }

std::vector<uint8_t> BitmapBytes(const IconBitmap &e) {
  std::vector<uint8_t> b;
  // The height field counts the colour rows and the mask rows together, hence twice the image
  // height.
  Le32(b, 40), Le32(b, uint32_t(e.w)), Le32(b, uint32_t(e.h * 2));
  Le16(b, 1), Le16(b, unsigned(e.bits));
  // Six zero fields complete the header: 16 bytes so far and 24 here make the 40 it declares.
  for (int i = 0; i < 6; ++i) Le32(b, 0);
  int colours = e.bits <= 8 ? 1 << e.bits : 0;
  // Entries are blue, green, red and a zero byte. The products wrap at 256, which still gives
  // varied colours.
  for (int i = 0; i < colours; ++i) b.insert(b.end(), {uint8_t(i * 53), uint8_t(255 - i * 7), uint8_t(i * 29 + 40), 0});
  // Rows are padded to 32 bits. At 13 pixels of 4 bits, (52 + 31) / 32 * 4 gives 8 bytes, and the
  // mask row takes 4.
  const size_t stride = ((size_t(e.w) * size_t(e.bits) + 31) / 32) * 4, maskStride = ((size_t(e.w) + 31) / 32) * 4;
  for (int y = 0; y < e.h; ++y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < e.w; ++x) {
      // The remainder keeps the index inside the palette; at 1 bit it is always 0 or 1.
      int v = (x * 3 + y * 5) % (colours ? colours : 256);
      // Pixels are packed from the high end of each byte: at 4 bits an even x takes the upper
      // half, at 1 bit x = 0 takes bit 7.
      if (e.bits == 24) row[3 * x] = uint8_t(x * 9), row[3 * x + 1] = uint8_t(y * 17), row[3 * x + 2] = uint8_t(v);
      else if (e.bits == 8) row[x] = uint8_t(v);
      else if (e.bits == 4) row[x / 2] |= uint8_t(v << (x % 2 ? 0 : 4));
      else row[x / 8] |= uint8_t(v << (7 - x % 8));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  // The mask follows even for an unmasked image, as zeros, because the doubled height promises its
  // rows. It uses the same row order as the colours.
  for (int y = 0; y < e.h; ++y) {
    std::vector<uint8_t> row(maskStride, 0);
    for (int x = 0; x < e.w; ++x)
      if (e.masked && (x + y) % 3 == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

std::vector<uint8_t> IconFile(const std::vector<IconBitmap> &images, unsigned type) {
  std::vector<uint8_t> file, data;
  Le16(file, 0), Le16(file, type), Le16(file, unsigned(images.size()));
  // Image data begins after the 6-byte header and 16 bytes per entry: five images start at 86.
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (const IconBitmap &e : images) {
    std::vector<uint8_t> bytes = BitmapBytes(e);
    // Each size has one byte here, so images made this way must stay below 256 pixels a side.
    file.insert(file.end(), {uint8_t(e.w), uint8_t(e.h), 0, 0});
    Le16(file, 1), Le16(file, unsigned(e.bits));
    // The offset uses the data gathered so far, so it must be written before this image's bytes
    // are appended.
    Le32(file, uint32_t(bytes.size())), Le32(file, offset + uint32_t(data.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

TEST(IcoRead, TheBestImageIsReadAndIndexPicksEachAsImageMagickDecodesIt) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick";
  // ImageMagick writes the 256-pixel image as PNG and the others as 32-bit bitmaps.
  const std::string path = TempDir() + "/sizes.ico";
  ASSERT_TRUE(Shell("convert '" + SourcePng(Picture(61, 37), "ico_source.png") +
                    "' -define icon:auto-resize=48,256,16 '" + path + "'"));
  Image best;
  ASSERT_EQ(ReadImage(path, &best), GBM_ERR_OK);
  EXPECT_EQ(best.w, 256);
  EXPECT_EQ(best.bpp, 24);
  // The order given to auto-resize is the order in the file; the largest is in the middle, so
  // picking the first or last image would fail.
  const int sizes[] = {48, 256, 16};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Image im;
    const std::string index = "index=" + std::to_string(i);
    ASSERT_EQ(ReadImage(path, &im, index.c_str()), GBM_ERR_OK);
    EXPECT_EQ(im.w, sizes[i]);
    EXPECT_EQ(im.h, sizes[i]);
    EXPECT_LE(MaxDifference(ToRgb(im), MagickDecode(path + "[" + std::to_string(i) + "]")), 1);
  }
  Image im;
  EXPECT_EQ(ReadImage(path, &im, "index=3"), GBM_ERR_BAD_OPTION);
  ExpectBrokenFilesRefused(path, true);
}

TEST(IcoRead, BitmapImagesKeepTheirPaletteUnlessMaskedAndCursorsReadAlike) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick";
  const std::vector<IconBitmap> images = {
      {20, 10, 8, true}, {13, 7, 4, false}, {33, 9, 1, true}, {12, 12, 24, true}, {16, 16, 8, false}};
  // (24 bits at a width of 12: ImageMagick 6.9 forgets the row padding of narrower ones.)
  const int bpp[] = {24, 4, 24, 24, 8};
  for (unsigned type : {1u, 2u}) {
    const std::string path = TempDir() + (type == 1 ? "/made.ico" : "/made.cur");
    PutFileBytes(path, IconFile(images, type));
    // ImageMagick reads cursors through the same coder, but only when told it is one.
    const std::string asIcon = TempDir() + "/made_as.ico";
    PutFileBytes(asIcon, IconFile(images, 1));
    for (size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE(path + " image " + std::to_string(i));
      Image im;
      const std::string index = "index=" + std::to_string(i);
      ASSERT_EQ(ReadImage(path, &im, index.c_str()), GBM_ERR_OK);
      EXPECT_EQ(im.w, images[i].w);
      EXPECT_EQ(im.h, images[i].h);
      EXPECT_EQ(im.bpp, bpp[i]);
      EXPECT_EQ(MaxDifference(ToRgb(im), MagickDecode(asIcon + "[" + std::to_string(i) + "]")), 0);
    }
    Image best;
    ASSERT_EQ(ReadImage(path, &best), GBM_ERR_OK);
    // The 33x9 image has the most pixels, 297 against 256 for 16x16, yet just 1 bit per pixel, so
    // size must outrank depth.
    EXPECT_EQ(best.w, 33) << "the largest image";
    ExpectBrokenFilesRefused(path, true);
  }
}

TEST(IcoRead, DirectoriesThatLieAreRefused) {
  std::vector<uint8_t> file = IconFile({{16, 16, 8, false}}, 1);
  const std::string path = TempDir() + "/lies.ico";
  Image im;
  std::vector<uint8_t> bad = file;
  // The first entry starts at byte 6 and its size field lies 8 bytes in. Three bytes of 0xFF claim
  // 16777215 bytes, where the image has 1384.
  bad[6 + 8] = 0xFF, bad[6 + 9] = 0xFF, bad[6 + 10] = 0xFF;  // image size past the file
  PutFileBytes(path, bad);
  EXPECT_EQ(ReadImage(path, &im), GBM_ERR_READ);
  bad = file;
  // The bitmap starts at 22, after the header and one entry, with its height 8 bytes in. The field
  // becomes 0x7FFF, or 32767 rows.
  bad[6 + 16 + 8] = 0xFF, bad[6 + 16 + 9] = 0x7F;  // the bitmap's height: more rows than bytes
  PutFileBytes(path, bad);
  EXPECT_NE(ReadImage(path, &im), GBM_ERR_OK);
  // Each case starts again from the good file, so one fault is tested at a time.
  bad = file;
  bad[2] = 3;  // neither icon nor cursor
  PutFileBytes(path, bad);
  EXPECT_EQ(ReadImage(path, &im), GBM_ERR_BAD_MAGIC);
}

}  // namespace
