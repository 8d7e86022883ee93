/*
 * Checks reading and writing of JPEG files through ReadImage and WriteImage. Reads are judged
 * against Pillow's decoding or against another read of the same compressed data, and writes by
 * reading the file back. The damage tests write a good file, take its bytes, cut or alter them and
 * read the result with and without "errok". The marker test builds segments with Marker and
 * ProfileChunk, splices them into a freshly written JPEG with WithMarkers and compares the decoded
 * pixels. Tests that need Pillow or an installed colour profile skip themselves when it is absent.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "format.h"
#include "support_codec.h"
#include "support_smooth.h"

using namespace codectest;

namespace {

// JPEG files of every kind the reader handles, made by Pillow.
std::vector<std::string> PillowJpegs() {
  // 67x45 is a multiple of neither 8 nor 16, so the blocks at the right and bottom edges are only
  // partly covered and the reader has to crop them.
  return PillowMake("make_jpegs.py",
                    "import sys\n"
                    "from PIL import Image\n"
                    "d = sys.argv[1]\n"
                    "rgb = Image.new('RGB', (67, 45))\n"
                    "rgb.putdata([((x * 4) % 256, (y * 5) % 256, (x * y) % 256) for y in range(45) for x in range(67)])\n"
                    "rgb.save(d + '/rgb420.jpg', quality=90)\n"
                    "rgb.save(d + '/rgb444.jpg', quality=90, subsampling=0)\n"
                    "rgb.save(d + '/progressive.jpg', quality=80, progressive=True)\n"
                    "rgb.convert('L').save(d + '/grey.jpg', quality=90)\n"
                    "rgb.convert('CMYK').save(d + '/cmyk.jpg', quality=95)\n",
                    {"rgb420.jpg", "rgb444.jpg", "progressive.jpg", "grey.jpg", "cmyk.jpg"});
}

TEST(JpegRead, EveryKindDecodesAsPillowDecodesIt) {
  if (!PillowAvailable()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL";
  std::vector<std::string> files = PillowJpegs();
  // The loop below indexes `expected` by file, so a sample that was not made must stop the test
  // here.
  ASSERT_EQ(files.size(), 5u);
  std::vector<Rgb> expected = PillowDecode(files);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    Image im;
    ASSERT_EQ(ReadImage(files[i], &im), GBM_ERR_OK);
    // Grey files stay at 8 bits; the others, CMYK included, come back as 24-bit colour.
    EXPECT_EQ(im.bpp, files[i].find("grey") != std::string::npos ? 8 : 24);
    // Both sides run libjpeg-turbo's accurate integer transform; CMYK conversion may round apart.
    EXPECT_LE(MaxDifference(ToRgb(im), expected[i]), 1);
  }
}

TEST(JpegRead, TruncatedIsAnErrorUnlessErrok) {
  // Big enough that half the file is well past the tables, into the scan.
  Image im = Smooth(320, 240, 24);
  const std::string path = TempDir() + "/whole.jpg", cut = TempDir() + "/cut.jpg";
  ASSERT_EQ(WriteImage(path, im), GBM_ERR_OK);
  std::vector<uint8_t> bytes = FileBytes(path);
  // Two bytes leave just the start marker, 100 end inside the headers, and the last case lacks
  // nothing but the two-byte end marker. Even that one must be reported as an error without
  // "errok".
  for (size_t keep : {size_t(2), size_t(100), bytes.size() / 2, bytes.size() - 2}) {
    SCOPED_TRACE(keep);
    PutFileBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(keep)));
    Image back;
    EXPECT_NE(ReadImage(cut, &back), GBM_ERR_OK);
    GBM_ERR rc = ReadImage(cut, &back, "errok");
    // A file cut inside its headers has no image to deliver even with errok.
    if (keep >= bytes.size() / 2) {
      ASSERT_EQ(rc, GBM_ERR_OK);
      // The bottom row (first in the buffer) was never in the data: zero, not decoder filler.
      size_t stride = back.data.size() / size_t(back.h);
      EXPECT_TRUE(std::all_of(back.data.begin(), back.data.begin() + long(stride), [](uint8_t v) { return v == 0; }));
    }
  }
}

TEST(JpegRead, DamagedBytesNeverFault) {
  Image im = Smooth(40, 24, 24);
  const std::string path = TempDir() + "/damage.jpg";
  ASSERT_EQ(WriteImage(path, im, "quality=50"), GBM_ERR_OK);
  const std::vector<uint8_t> bytes = FileBytes(path);
  // Starts at 2 to leave the start marker intact, so the damage falls on what the decoder parses
  // after it.
  for (size_t i = 2; i < bytes.size(); i += 3) {
    // Each round starts from the good bytes, so damage does not add up from one position to the
    // next.
    std::vector<uint8_t> damaged = bytes;
    // The mask moves with the position, for example 0x5C at byte 2 and 0x5F at byte 5, so that
    // different bits are hit along the file.
    damaged[i] ^= uint8_t(0x5A + i);
    PutFileBytes(path, damaged);
    for (const char *options : {"", "errok"}) {
      Image back;
      // The type is given explicitly here. Success is allowed too, since a changed byte may still
      // leave a decodable stream.
      GBM_ERR rc = ReadImage(path, &back, options, TypeOf("x.jpg"));
      EXPECT_TRUE(rc == GBM_ERR_OK || rc == GBM_ERR_READ || rc == GBM_ERR_BAD_SIZE || rc == GBM_ERR_BAD_MAGIC)
          << i << ": " << rc;
    }
  }
}

// A JPEG of the pattern with these application markers right after its start, and those of
// `tail` after its image data.
std::vector<uint8_t> WithMarkers(const std::vector<std::vector<uint8_t>> &markers,
                                 const std::vector<std::vector<uint8_t>> &tail = {}) {
  const std::string path = TempDir() + "/markers_base.jpg";
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so cannot
  // be used in a function that returns one.
  EXPECT_EQ(WriteImage(path, Pattern(40, 24, 24), "quality=95"), GBM_ERR_OK);
  std::vector<uint8_t> plain = FileBytes(path), out(plain.begin(), plain.begin() + 2);
  for (const auto &m : markers) out.insert(out.end(), m.begin(), m.end());
  // Everything between the two-byte start and end markers is copied unchanged, so two results
  // differ only in their added markers and must decode to the same stored pixels.
  out.insert(out.end(), plain.begin() + 2, plain.end() - 2);
  for (const auto &m : tail) out.insert(out.end(), m.begin(), m.end());
  out.insert(out.end(), plain.end() - 2, plain.end());  // EOI
  return out;
}

// Builds one marker segment. The big-endian length counts its own two bytes but not the 0xFF and
// the code: a body of 3000 bytes gives 3002, stored as 0x0B 0xBA. A body may therefore hold at
// most 65533 bytes; a longer one would wrap the length.
std::vector<uint8_t> Marker(uint8_t code, const std::vector<uint8_t> &body) {
  std::vector<uint8_t> m = {0xFF, code, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)};
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

// A profile chunk: "ICC_PROFILE", its number and the count.
std::vector<uint8_t> ProfileChunk(int seq, int count, const uint8_t *data, size_t n) {
  // These 14 bytes come before the data, which leaves room for 65519 profile bytes in a chunk.
  // Chunk numbers start at 1, not 0.
  std::vector<uint8_t> body = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(seq), uint8_t(count)};
  body.insert(body.end(), data, data + n);
  return Marker(0xE2, body);
}

TEST(JpegRead, ProfilesInChunksAndTheExifOrientationAreReadAmongOtherMarkers) {
  const std::vector<uint8_t> icc = FileBytes("/usr/share/color/icc/colord/AdobeRGB1998.icc");
  if (icc.empty()) GTEST_SKIP() << "needs colord's profiles";
  // With an odd size the second chunk takes the extra byte, so the two halves always join to the
  // whole profile.
  const size_t half = icc.size() / 2;
  const std::vector<uint8_t> xmp = Marker(0xE1, std::vector<uint8_t>(3000, 'x')),
                             junk = Marker(0xE2, std::vector<uint8_t>(3000, 'j')),
                             first = ProfileChunk(1, 2, icc.data(), half),
                             second = ProfileChunk(2, 2, icc.data() + half, icc.size() - half),
                             whole = ProfileChunk(1, 1, icc.data(), icc.size());
  // Exif, big-endian, one entry: orientation 6 (turned a quarter right).
  const std::vector<uint8_t> exif = Marker(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01,
                                                  0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0});
  auto read = [](const std::vector<uint8_t> &bytes, const char *options) {
    const std::string path = TempDir() + "/markers.jpg";
    PutFileBytes(path, bytes);
    Image im;
    EXPECT_EQ(ReadImage(path, &im, options), GBM_ERR_OK);
    return ToRgb(im);
  };
  // These are the two references: the stored values, and the same pixels converted through the
  // profile held in a single chunk.
  const Rgb plain = read(WithMarkers({}), "nocolor"), converted = read(WithMarkers({whole}), "");
  // Without a clear gap between the references, the comparisons below could not tell a used
  // profile from an ignored one.
  ASSERT_GT(MaxDifference(plain, converted), 10);  // the profile matters
  struct Case {
    const char *what;
    std::vector<std::vector<uint8_t>> markers;
    // Whether the chunks make a complete profile. If not, the picture still reads successfully,
    // but with its stored colours.
    bool profile;
  } cases[] = {
      {"chunks in order among others", {xmp, junk, first, xmp, second, junk}, true},
      {"chunks out of order", {second, first}, true},
      {"a chunk missing", {first, junk}, false},
      {"a chunk twice", {first, first, second}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // No tolerance is needed: the compressed data is the same in both files, so a correct choice
    // of profile gives identical pixels.
    EXPECT_EQ(MaxDifference(read(WithMarkers(c.markers), ""), c.profile ? converted : plain), 0);
  }
  // Chunks after the image data come too late and are skipped (they were kept, past the end
  // of the table, once the header's had been taken).
  EXPECT_EQ(MaxDifference(read(WithMarkers({whole}, {first, second, exif}), ""), converted), 0);
  // With no profile in the header, one behind the image data must not be picked up either.
  EXPECT_EQ(MaxDifference(read(WithMarkers({}, {whole}), ""), plain), 0);
  // The first Exif block counts, after other APP1 markers.
  const Rgb turned = read(WithMarkers({xmp, exif, xmp}), "");
  // The stored picture is 40x24, so the quarter turn swaps its sides.
  EXPECT_EQ(turned.w, 24);
  EXPECT_EQ(turned.h, 40);
}

TEST(JpegWrite, ColourAndGreyRoundTripWithinTheLoss) {
  // An odd-sized colour picture, the same in grey, and a single pixel, where nearly all of the
  // block is padding.
  ExpectRoundTrip(Smooth(67, 45, 24), "smooth.jpg", "quality=95", 6);
  ExpectRoundTrip(Smooth(67, 45, 8), "grey.jpg", "quality=95", 4);
  ExpectRoundTrip(Smooth(1, 1, 24), "dot.jpg", "quality=100", 2);
  Image back;
  ASSERT_EQ(WriteImage(TempDir() + "/grey8.jpg", Smooth(16, 16, 8)), GBM_ERR_OK);
  ASSERT_EQ(ReadImage(TempDir() + "/grey8.jpg", &back), GBM_ERR_OK);
  EXPECT_EQ(back.bpp, 8) << "a grey palette writes a grey JPEG";
}

TEST(JpegWrite, ColouredPaletteIsWrittenThroughItsColours) {
  Image im = Smooth(32, 32, 8);
  // Index 0 becomes (0, 255, 128) and index 255 becomes (255, 0, 128). A writer that took the
  // indices for grey levels would be far off these colours.
  for (int i = 0; i < 256; ++i) im.palette[size_t(i)] = {uint8_t(i), uint8_t(255 - i), 128};
  ExpectRoundTrip(im, "palette.jpg", "quality=95", 8);
}

TEST(JpegWrite, QualityOptionIsHonouredAndChecked) {
  Image im = Smooth(128, 96, 24);
  const std::string low = TempDir() + "/low.jpg", high = TempDir() + "/high.jpg";
  ASSERT_EQ(WriteImage(low, im, "quality=10"), GBM_ERR_OK);
  // The option name is in capitals on purpose. If it were ignored for its case, the size
  // comparison below would have to hold against the default quality instead.
  ASSERT_EQ(WriteImage(high, im, "QUALITY=95"), GBM_ERR_OK);
  EXPECT_LT(FileBytes(low).size(), FileBytes(high).size());
  // 0 and 101 lie just outside the accepted range; 100 is used successfully in the round trip
  // above.
  for (const char *bad : {"quality=0", "quality=101", "quality=-5"})
    EXPECT_EQ(WriteImage(low, im, bad), GBM_ERR_BAD_OPTION) << bad;
  // Four-bit images are refused with their own code, distinct from that of a bad option.
  EXPECT_EQ(WriteImage(low, Pattern(8, 8, 4)), GBM_ERR_NOT_SUPP);
}

}  // namespace
