/*
 * Checks that pictures carrying an EXIF orientation are turned upright when read, and left as
 * stored with the noorient option. ImageMagick stores an upright picture turned or mirrored,
 * Tagged puts a hand-made EXIF block into the file, and the reader's result is compared with the
 * original. TIFF is the exception, as ImageMagick writes its tag. Palette pictures and a
 * meaningless tag value are tested with PNG files written by the library.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support_readers.h"

using namespace codectest;

namespace {

// For each EXIF orientation, the ImageMagick operation that turns the upright picture into
// what a camera stores, so that the tag turns it back.
const char *const kStoredAs[9] = {"", "", "-flop", "-rotate 180", "-flip", "-transpose", "-rotate 270", "-transverse",
                                  "-rotate 90"};
// Indexed by the EXIF value 1 to 8, as kStoredAs is; entry 0 is there just to keep the numbers
// aligned.
const char *const kOrientNames[9] = {"", "TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                     "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

// A little-endian TIFF block holding only the orientation tag.
std::vector<uint8_t> Exif(int orientation, bool prefix) {
  std::vector<uint8_t> b;
  if (prefix) b = {'E', 'x', 'i', 'f', 0, 0};
  // The header points to a directory at offset 8 with one entry: tag 0x0112, type 3 (a 16-bit
  // number), count 1, then the value. Four zero bytes say that no further directory follows. That
  // makes 26 bytes, or 32 with the prefix that JPEG wants.
  const uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                          uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), tiff, tiff + sizeof(tiff));
  return b;
}

// Appends in big-endian order, as PNG stores its lengths and checksums.
void Be32(std::vector<uint8_t> &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
// Overwrites four bytes in place, lowest first, for RIFF sizes known only after the data is
// appended; at + 3 must lie inside the vector.
void Le32At(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}

uint32_t Crc32(const uint8_t *p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied exactly when a one is shifted out.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// The file with the EXIF block where its format keeps one.
std::vector<uint8_t> Tagged(const std::vector<uint8_t> &file, const std::string &ext, int orientation) {
  // An extension without a branch below returns an empty vector, which is why the TIFF case must
  // not come here.
  std::vector<uint8_t> out;
  if (ext == "jpg") {
    std::vector<uint8_t> exif = Exif(orientation, true);
    // The segment goes right after the two-byte start marker. Its length counts its own two bytes
    // but not the marker, so a 32-byte block gives 34.
    out = {file[0], file[1], 0xFF, 0xE1, uint8_t((exif.size() + 2) >> 8), uint8_t(exif.size() + 2)};
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), file.begin() + 2, file.end());
  } else if (ext == "png") {
    // After the signature and IHDR (8 + 25 bytes).
    std::vector<uint8_t> chunk, exif = Exif(orientation, false);
    Be32(chunk, uint32_t(exif.size()));
    chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
    chunk.insert(chunk.end(), exif.begin(), exif.end());
    // The checksum covers the chunk's type and data but not its length, hence the skip of four
    // bytes.
    Be32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
    out.assign(file.begin(), file.begin() + 33);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), file.begin() + 33, file.end());
  } else if (ext == "webp") {
    // A simple file becomes an extended one: VP8X, its image chunk, then EXIF.
    Image probe;
    std::vector<uint8_t> exif = Exif(orientation, false);
    // A lossy VP8 chunk stores width and height as they are, in 14 bits each.
    uint32_t w = uint32_t(file[26] | (file[27] << 8)) & 0x3FFF, h = uint32_t(file[28] | (file[29] << 8)) & 0x3FFF;
    if (std::memcmp(&file[12], "VP8L", 4) == 0) {
      // A lossless chunk packs both sizes less one into a run of bits: 48 x 32 is stored as 47 in
      // the low 14 bits and 31 in the next 14.
      uint32_t bits = uint32_t(file[21]) | uint32_t(file[22]) << 8 | uint32_t(file[23]) << 16 | uint32_t(file[24]) << 24;
      w = (bits & 0x3FFF) + 1, h = ((bits >> 14) & 0x3FFF) + 1;
    }
    // The VP8X payload is 10 bytes: a flag byte in which 0x08 announces EXIF, three reserved
    // bytes, then width and height less one in 24 bits each.
    out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x08, 0, 0, 0,
           uint8_t(w - 1), uint8_t((w - 1) >> 8), uint8_t((w - 1) >> 16), uint8_t(h - 1), uint8_t((h - 1) >> 8),
           uint8_t((h - 1) >> 16)};
    out.insert(out.end(), file.begin() + 12, file.end());
    out.insert(out.end(), {'E', 'X', 'I', 'F', 0, 0, 0, 0});
    Le32At(out, out.size() - 4, uint32_t(exif.size()));
    out.insert(out.end(), exif.begin(), exif.end());
    // RIFF chunks are padded to an even length, and the padding is not part of the chunk's stated
    // size.
    if (exif.size() % 2) out.push_back(0);
    // This must come last, because the total size, which leaves out the first eight bytes, covers
    // the chunks added above.
    Le32At(out, 4, uint32_t(out.size() - 8));
  }
  return out;
}

struct OrientCase {
  const char *ext, *convert;
  int tolerance;
};

// TIFF takes its tag from ImageMagick's -orient; the others get an EXIF block from the test.
const OrientCase kOrientCases[] = {
    {"tif", "", 0},
    {"png", "-define png:exclude-chunk=all", 0},
    {"webp", "-define webp:lossless=true", 0},
    {"jpg", "-quality 100 -sampling-factor 1x1", 8},
};

TEST(Orientation, EveryExifOrientationReadsAsTheSameUprightPicture) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick";
  const Image upright = Picture(48, 32);
  const Rgb want = ToRgb(upright);
  const std::string source = SourcePng(upright, "upright.png");
  for (const OrientCase &c : kOrientCases) {
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(std::string(c.ext) + " orientation " + std::to_string(o));
      const std::string stored = TempDir() + "/stored" + std::to_string(o) + "." + c.ext;
      const std::string orient = std::string(c.ext) == "tif" ? std::string("-orient ") + kOrientNames[o] : "";
      ASSERT_TRUE(Shell("convert '" + source + "' " + kStoredAs[o] + " " + c.convert + " " + orient + " '" + stored +
                        "'"));
      Image asStored;
      // Read before any block is inserted, as the reference for the last check; the TIFF already
      // has its tag here, so noorient is needed.
      ASSERT_EQ(ReadImage(stored, &asStored, "noorient"), GBM_ERR_OK);
      if (std::string(c.ext) != "tif") PutFileBytes(stored, Tagged(FileBytes(stored), c.ext, o));
      Image im, raw;
      ASSERT_EQ(ReadImage(stored, &im), GBM_ERR_OK);
      // The picture is not square, so a turn that is missed or done twice shows in the size for
      // orientations 5 to 8.
      EXPECT_EQ(im.w, 48);
      EXPECT_EQ(im.h, 32);
      EXPECT_LE(MaxDifference(ToRgb(im), want), c.tolerance);
      // ImageMagick agrees on what upright means (version 6.9 reads no PNG or WebP EXIF).
      if (std::string(c.ext) == "tif" || std::string(c.ext) == "jpg") {
        EXPECT_LE(MaxDifference(MagickDecode(stored, "-auto-orient"), want), c.tolerance);
      }
      ASSERT_EQ(ReadImage(stored, &raw, "noorient"), GBM_ERR_OK);
      EXPECT_EQ(MaxDifference(ToRgb(raw), ToRgb(asStored)), 0) << "noorient reads the pixels as stored";
    }
  }
}

TEST(Orientation, PalettePicturesOfEveryDepthTurnToo) {
  // 1, 4 and 8 bits keep their palette while turning; a transposing orientation swaps the size.
  for (int bpp : {1, 4, 8}) {
    SCOPED_TRACE(bpp);
    const Image stored = Pattern(13, 7, bpp);
    const std::string path = TempDir() + "/palette" + std::to_string(bpp) + ".png";
    ASSERT_EQ(WriteImage(path, stored), GBM_ERR_OK);
    // Each tag goes into a copy of the untagged file, so no file ends up with two EXIF chunks.
    const std::vector<uint8_t> plain = FileBytes(path);
    Image six, eight, three;
    PutFileBytes(path, Tagged(plain, "png", 6));
    ASSERT_EQ(ReadImage(path, &six), GBM_ERR_OK);
    PutFileBytes(path, Tagged(plain, "png", 8));
    ASSERT_EQ(ReadImage(path, &eight), GBM_ERR_OK);
    PutFileBytes(path, Tagged(plain, "png", 3));
    ASSERT_EQ(ReadImage(path, &three), GBM_ERR_OK);
    EXPECT_EQ(six.bpp, bpp);
    EXPECT_EQ(six.w, 7);
    EXPECT_EQ(six.h, 13);
    const Rgb s = ToRgb(stored), r6 = ToRgb(six), r8 = ToRgb(eight), r3 = ToRgb(three);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        // For the top left pixel, x = 0 and y = 0, the pixel index is 6 under orientation 6, 12 *
        // 7 = 84 under 8 and 6 * 13 + 12 = 90 under 3.
        const uint8_t *p = &s.pixels[3 * size_t(y * 13 + x)];
        // 6 turns clockwise: stored (x, y) shows at (6 - y, x); 8 the other way: (y, 12 - x).
        EXPECT_EQ(0, std::memcmp(p, &r6.pixels[3 * size_t(x * 7 + (6 - y))], 3)) << x << "," << y;
        EXPECT_EQ(0, std::memcmp(p, &r8.pixels[3 * size_t((12 - x) * 7 + y)], 3)) << x << "," << y;
        // 3 is a half turn, so both coordinates are mirrored and the size stays 13 x 7.
        EXPECT_EQ(0, std::memcmp(p, &r3.pixels[3 * size_t((6 - y) * 13 + (12 - x))], 3)) << x << "," << y;
      }
  }
}

TEST(Orientation, BrokenExifIsUpright) {
  const Image stored = Pattern(9, 5, 24);
  const std::string path = TempDir() + "/badexif.png";
  ASSERT_EQ(WriteImage(path, stored), GBM_ERR_OK);
  // The chunk is well formed and its checksum matches, so the value 9 is the one thing wrong with
  // it.
  std::vector<uint8_t> tagged = Tagged(FileBytes(path), "png", 9);  // no such orientation
  PutFileBytes(path, tagged);
  Image im;
  ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
  EXPECT_EQ(MaxDifference(ToRgb(im), ToRgb(stored)), 0);
}

}  // namespace
