/*
 * Checks the PCX, Targa and Netpbm readers and writers. Write tests send patterns of several
 * widths and depths through a file and back, and check which depths each type accepts. Read tests
 * feed files built by hand as strings, byte by byte, so that row order, run boundaries and faulty
 * headers can be set exactly, or cut files that the writers made. Results are compared as RGB
 * triples with the top row first, whatever order the file uses. Tests reuse file names within the
 * temporary directory, so each file must be written right before it is read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support_codec.h"

using namespace codectest;

namespace {

// Takes a std::string so that headers and pixels can be joined with +; zero bytes are kept because
// the length comes from the string. Returns the path so that the call can stand inside ReadImage.
std::string WriteBytes(const std::string &name, const std::string &bytes) {
  std::string path = TempDir() + "/" + name;
  PutFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return path;
}

// The file as a string, for comparing its first characters and cutting it with substr.
std::string Slurp(const std::string &path) {
  std::vector<uint8_t> bytes = FileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A 1-bit pattern with just its palette replaced. Either index can be the white one, so a writer
// that takes index 0 for a fixed colour, without looking at the palette, fails with one of the two
// orders.
Image BlackWhite(int w, int h, bool whiteFirst) {
  Image im = Pattern(w, h, 1);
  im.palette[0] = whiteFirst ? GbmPaletteEntry{255, 255, 255} : GbmPaletteEntry{0, 0, 0};
  im.palette[1] = whiteFirst ? GbmPaletteEntry{0, 0, 0} : GbmPaletteEntry{255, 255, 255};
  return im;
}

TEST(SmallFormatsWrite, EveryClaimedBitCountRoundTrips) {
  struct Case {
    const char *name;
    const char *options;
  };
  RoundTrips trips;
  for (Case c : {Case{"rt.pcx", ""}, Case{"rt.pnm", ""}, Case{"rt.pnm", "ascii"}}) {
    // Width 1 is the smallest row, 9 leaves a partly used last byte at 1 and 4 bits, and 70 is
    // longer than the 63 pixels one PCX run can cover.
    for (int w : {1, 9, 70}) {
      trips.Check(BlackWhite(w, 3, true), c.name, c.options);
      trips.Check(BlackWhite(w, 3, false), c.name, c.options);
      trips.Check(Pattern(w, 3, 1), c.name, c.options);  // colours: four planes, a pixmap
      trips.Check(Pattern(w, 3, 4), c.name, c.options);
      trips.Check(GreyPattern(w, 3, 4), c.name, c.options);
      trips.Check(Pattern(w, 3, 8), c.name, c.options);
      trips.Check(GreyPattern(w, 3, 8), c.name, c.options);
      trips.Check(Pattern(w, 3, 24), c.name, c.options);
    }
  }
  // Targa gets only 8 and 24 bits, as the writer refuses 1 and 4. Width 300 exceeds the 128 pixels
  // of one packet.
  for (const char *options : {"", "rle"}) {
    for (int w : {1, 9, 300}) {
      trips.Check(Pattern(w, 3, 8), "rt.tga", options);
      trips.Check(Pattern(w, 3, 24), "rt.tga", options);
    }
  }
}

TEST(NetpbmWrite, TheExtensionPicksTheKindAndRefusesWhatItCannotHold) {
  struct Case {
    const char *name;
    Image image;
    const char *options;
    // For a refused image the check ends with this code; the magic is not looked at.
    GBM_ERR result;
    const char *magic;  // the file's first two bytes when written
  };
  const Case cases[] = {
      {"k.pbm", BlackWhite(9, 3, true), "", GBM_ERR_OK, "P4"},
      {"k.pbm", BlackWhite(9, 3, false), "ascii", GBM_ERR_OK, "P1"},
      {"k.pbm", Pattern(9, 3, 1), "", GBM_ERR_NOT_SUPP, ""},    // two colours, not black and white
      {"k.pbm", Pattern(9, 3, 24), "", GBM_ERR_NOT_SUPP, ""},
      {"k.pgm", BlackWhite(9, 3, true), "", GBM_ERR_OK, "P5"},
      {"k.pgm", GreyPattern(9, 3, 8), "", GBM_ERR_OK, "P5"},
      {"k.pgm", Pattern(9, 3, 8), "", GBM_ERR_NOT_SUPP, ""},    // a colour palette
      {"k.pgm", Pattern(9, 3, 24), "", GBM_ERR_NOT_SUPP, ""},
      {"k.ppm", BlackWhite(9, 3, true), "", GBM_ERR_OK, "P6"},
      {"k.ppm", GreyPattern(9, 3, 4), "ascii", GBM_ERR_OK, "P3"},
      {"k.ppm", Pattern(9, 3, 24), "", GBM_ERR_OK, "P6"},
      {"k.pnm", BlackWhite(9, 3, true), "", GBM_ERR_OK, "P4"},
      {"k.pnm", GreyPattern(9, 3, 8), "", GBM_ERR_OK, "P5"},
      {"k.pnm", Pattern(9, 3, 24), "", GBM_ERR_OK, "P6"},
  };
  RoundTrips trips;
  for (const Case &c : cases) {
    std::string path = TempDir() + "/" + c.name;
    // Several cases share a name. Removing the old file keeps a write that produces nothing from
    // passing on the previous case's bytes.
    std::remove(path.c_str());
    ASSERT_EQ(WriteImage(path, c.image, c.options), c.result) << c.name << " " << c.magic;
    if (c.result != GBM_ERR_OK) continue;
    EXPECT_EQ(Slurp(path).substr(0, 2), c.magic) << c.name;
    trips.Check(c.image, c.name, c.options);
  }
  // The depths a kind cannot take are not flagged, so the viewer refuses them before writing.
  struct Flags {
    const char *name;
    int flags;
  };
  for (Flags f : {Flags{"x.pbm", GBM_FT_W1}, Flags{"x.pgm", GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8},
                  Flags{"x.ppm", GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8 | GBM_FT_W24},
                  Flags{"x.pnm", GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8 | GBM_FT_W24}}) {
    int ft = -1;
    GbmFileType type;
    // The type is found from the name alone; these files are not created here.
    ASSERT_EQ(gbm_guess_filetype(f.name, &ft), GBM_ERR_OK);
    ASSERT_EQ(gbm_query_filetype(ft, &type), GBM_ERR_OK);
    // Compared for equality, so a depth flagged too many fails just like a missing one.
    EXPECT_EQ(type.flags, f.flags) << f.name;
  }
}

TEST(SmallFormatsWrite, SolidAreasCompressAndStillRoundTrip) {
  // Long runs exercise the run-length encoders' limits (63 for PCX, 128 for TGA).
  Image im = Pattern(500, 4, 8);
  // In PCX a byte with both top bits set is a run count, so 0xC7 can't stand alone as a pixel. A
  // row of 500 needs seven runs of 63 and one of 59; in Targa it takes three packets of 128 and
  // one of 116.
  std::fill(im.data.begin(), im.data.end(), uint8_t(0xC7));  // a value that needs a run byte in PCX
  RoundTrips trips;
  trips.Check(im, "solid.pcx");
  trips.Check(im, "solid.tga", "rle");
  std::string path = TempDir() + "/solid.tga";
  ASSERT_EQ(WriteImage(path, im, "rle"), GBM_ERR_OK);
  // The limit is 18 bytes of header, 768 of palette and a tenth of the 2000 pixels, 986 in all.
  // Stored without runs the file would need 2786.
  EXPECT_LT(Slurp(path).size(), 18u + 768u + 4 * 500u / 10);
}

TEST(SmallFormatsWrite, TargaRefusesBitCountsItDoesNotClaim) {
  EXPECT_EQ(WriteImage(TempDir() + "/no.tga", Pattern(4, 4, 1)), GBM_ERR_NOT_SUPP);
  EXPECT_EQ(WriteImage(TempDir() + "/no.tga", Pattern(4, 4, 4)), GBM_ERR_NOT_SUPP);
}

TEST(PnmRead, SuiteFilesMatchPillow) {
  if (!PillowAvailable()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL";
  // One file for each kind: grey, black and white, and colour. The format loses nothing, so the
  // pixels must match exactly.
  std::vector<std::string> files = {Testdata("tiff/images/minisblack-1c-8b.pgm"),
                                    Testdata("tiff/images/miniswhite-1c-1b.pbm"),
                                    Testdata("tiff/images/rgb-3c-8b.ppm")};
  std::vector<Rgb> expected = PillowDecode(files);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    Image im;
    ASSERT_EQ(ReadImage(files[i], &im), GBM_ERR_OK);
    EXPECT_EQ(MaxDifference(ToRgb(im), expected[i]), 0);
  }
}

TEST(PnmRead, PlainFormsWithCommentsAndOtherMaxima) {
  struct Case {
    std::string text;
    // Expected values are already scaled to 0..255, whatever maximum the file declares.
    std::vector<uint8_t> rgb;  // top row first
  };
  // In P1 a 1 is black, and its digits need no spaces between them. Other maxima scale with
  // rounding: 50 of 100 is 127.5 and gives 128. Samples above 255 take two bytes, high byte first:
  // 0x8000 of 65535 is about 127.5 and also gives 128. That string states its length of 17 because
  // its last byte is zero and would otherwise be lost.
  const Case cases[] = {
      {"P1\n# two by two\n2 2\n0 1\n1 0\n", {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}},
      {"P1 2 2 0110", {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}},
      {"P2\n2 1\n15\n0 15\n", {0, 0, 0, 255, 255, 255}},
      {"P3 1 2 # comment\n 100\n 100 0 50\n0 100 0", {255, 0, 128, 0, 255, 0}},
      {std::string("P5 2 1 65535\n\xff\xff\x80\x00", 17), {255, 255, 255, 128, 128, 128}},
      {"P6 1 1 255\n\x01\x02\x03", {1, 2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string path = WriteBytes("plain.pnm", c.text);
    Image im;
    ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
    EXPECT_EQ(ToRgb(im).pixels, c.rgb);
  }
}

// A file written from an image with these options, for the tests that then cut it.
struct WrittenCase {
  const char *name;
  Image image;
  const char *options;
};

TEST(SmallFormatsRead, TruncatedFilesFailUnlessErrok) {
  const WrittenCase cases[] = {{"cut.pcx", Pattern(40, 30, 8), ""},  {"cut.pcx", Pattern(40, 30, 24), ""},
                               {"cut.pcx", Pattern(40, 30, 4), ""},  {"cut.tga", Pattern(40, 30, 24), "rle"},
                               {"cut.tga", Pattern(40, 30, 8), ""},  {"cut.pnm", Pattern(40, 30, 24), ""},
                               {"cut.pnm", GreyPattern(40, 30, 8), "ascii"}, {"cut.pnm", BlackWhite(40, 30, true), ""}};
  for (const WrittenCase &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.image.bpp));
    std::string path = TempDir() + "/" + c.name;
    ASSERT_EQ(WriteImage(path, c.image, c.options), GBM_ERR_OK);
    // The whole file is held in memory before the shortened one replaces it under the same name.
    std::string bytes = Slurp(path);
    // Cut in the middle of the pixels (the 8-bit PCX keeps its trailing palette off).
    WriteBytes(c.name, bytes.substr(0, bytes.size() / 2));
    Image im;
    // Without "errok" the same file must fail, which shows that the option alone makes the next
    // read succeed.
    EXPECT_EQ(ReadImage(path, &im), GBM_ERR_READ);
    ASSERT_EQ(ReadImage(path, &im, "errok"), GBM_ERR_OK);
    // The first row in file order came through; the last row did not.
    Rgb got = ToRgb(im), want = ToRgb(c.image);
    // The Targa file written here stores its bottom row first, so there the cut loses the top of
    // the picture.
    bool topDown = std::string(c.name) != "cut.tga";
    size_t rowBytes = size_t(im.w) * 3;
    // Offsets into top-first RGB data. At 40x30 a row has 120 bytes, so the bottom row starts at
    // 3480; for Targa `first` is 3480 and `last` is 0.
    size_t first = topDown ? 0 : rowBytes * size_t(im.h - 1);
    size_t last = topDown ? rowBytes * size_t(im.h - 1) : 0;
    if (c.image.bpp != 8 || std::string(c.name) != "cut.pcx") {  // its palette went with the cut
      EXPECT_TRUE(std::equal(want.pixels.begin() + long(first), want.pixels.begin() + long(first + rowBytes),
                             got.pixels.begin() + long(first)));
    }
    std::vector<uint8_t> lastRow(got.pixels.begin() + long(last), got.pixels.begin() + long(last + rowBytes));
    // Rows that never arrived are zero in the image's own data. With a palette that means index 0,
    // which shows as this entry's colour and need not be black.
    GbmPaletteEntry zero = im.palette[0];
    for (size_t i = 0; i < rowBytes; i += 3)
      ASSERT_TRUE(im.bpp == 24 ? lastRow[i] == 0 && lastRow[i + 1] == 0 && lastRow[i + 2] == 0
                              : lastRow[i] == zero.r && lastRow[i + 1] == zero.g && lastRow[i + 2] == zero.b);
  }
}

TEST(SmallFormatsRead, CutAnywhereNeverFaults) {
  // Every prefix of small files of each kind: an error code or an image, never a fault
  // (the sanitizer build checks every access).
  const WrittenCase cases[] = {{"any.bmp", Pattern(9, 4, 4), ""},   {"any.bmp", Pattern(9, 4, 24), ""},
                               {"any.pcx", Pattern(9, 4, 8), ""},   {"any.pcx", Pattern(9, 4, 1), ""},
                               {"any.tga", Pattern(9, 4, 24), "rle"}, {"any.tga", Pattern(9, 4, 8), ""},
                               {"any.pnm", Pattern(9, 4, 24), "ascii"}, {"any.pnm", GreyPattern(9, 4, 8), ""}};
  for (const WrittenCase &c : cases) {
    std::string path = TempDir() + "/" + c.name;
    ASSERT_EQ(WriteImage(path, c.image, c.options), GBM_ERR_OK);
    // Taken before the loop, which overwrites the same path with each shorter prefix.
    std::vector<uint8_t> bytes = FileBytes(path);
    // Starts with an empty file and stops one byte short of the whole one.
    for (size_t n = 0; n < bytes.size(); ++n) {
      PutFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
      for (const char *options : {"", "errok"}) {
        Image im;
        GBM_ERR rc = ReadImage(path, &im, options);
        // Any code in the enumeration's range from OK to WRITE will do, since the right one
        // depends on where the cut falls. What counts is that the read returns.
        ASSERT_TRUE(rc >= GBM_ERR_OK && rc <= GBM_ERR_WRITE) << c.name << " cut at " << n;
      }
    }
  }
}

TEST(TgaRead, EveryRowAndColumnOrderGivesTheSameImage) {
  // 2x2 true colour: top-left red, top-right green, bottom-left blue, bottom-right white.
  const std::vector<uint8_t> expected = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  // Targa stores blue first. The braces build the string from single characters, so zero
  // components stay in it.
  auto pixel = [](char r, char g, char b) { return std::string{b, g, r}; };
  const std::string red = pixel('\xff', 0, 0), green = pixel(0, '\xff', 0), blue = pixel(0, 0, '\xff'),
                    white = pixel('\xff', '\xff', '\xff');
  struct Case {
    // Bit 0x20 means the top row comes first, bit 0x10 that each row runs from right to left.
    uint8_t descriptor;
    std::string pixels;  // in file order
  };
  // With 0x00 the file starts at the bottom left: blue, white, then red, green. With 0x10 the rows
  // stay bottom first but are mirrored: white, blue, then green, red.
  const Case cases[] = {{0x00, blue + white + red + green},
                        {0x20, red + green + blue + white},
                        {0x10, white + blue + green + red},
                        {0x30, green + red + white + blue}};
  for (const Case &c : cases) {
    std::string head(18, '\0');
    // Type 2 is uncompressed true colour. Width and height are little-endian pairs at 12 and 14,
    // so setting the low byte is enough for small sizes; byte 16 holds the bits per pixel.
    head[2] = 2;
    head[12] = 2;
    head[14] = 2;
    head[16] = 24;
    head[17] = char(c.descriptor);
    Image im;
    ASSERT_EQ(ReadImage(WriteBytes("order.tga", head + c.pixels), &im), GBM_ERR_OK) << int(c.descriptor);
    EXPECT_EQ(ToRgb(im).pixels, expected) << int(c.descriptor);
  }
}

TEST(TgaRead, AlphaIsCompositedOverTheBackground) {
  std::string head(18, '\0');
  head[2] = 2;
  head[12] = 2;
  head[14] = 1;
  head[16] = 32;
  // The low four bits of the descriptor give the number of alpha bits, here eight.
  head[17] = 0x08;
  // Opaque red, then half-transparent white.
  std::string px = std::string("\x00\x00\xff\xff", 4) + std::string("\xff\xff\xff\x80", 4);
  std::string path = WriteBytes("alpha.tga", head + px);
  Image im;
  ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
  // Alpha 0x80 is 128 of 255, so white over the default black gives 128.
  EXPECT_EQ(ToRgb(im).pixels, (std::vector<uint8_t>{255, 0, 0, 128, 128, 128}));
  ASSERT_EQ(ReadImage(path, &im, "background=0000ff"), GBM_ERR_OK);
  // Over blue, the blue channel gets 128 from the pixel and 127 from the background, 255 together,
  // while red and green stay at 128. The opaque pixel does not change.
  EXPECT_EQ(ToRgb(im).pixels, (std::vector<uint8_t>{255, 0, 0, 128, 128, 255}));
}

TEST(PcxRead, RunsMayCrossLines) {
  // 2x2 8-bit, one run of four covering both lines (bytes per line 2), then the palette.
  std::string head(128, '\0');
  head[0] = 0x0A;
  head[1] = 5;
  head[2] = 1;
  head[3] = 8;
  // Bytes 8 and 10 hold the last column and row, counted from zero and inclusive, so 1 and 1 make
  // a 2x2 picture.
  head[8] = 1;
  head[10] = 1;
  head[65] = 1;
  head[66] = 2;
  std::string palette(768, '\0');
  // The pixel value is 7 and entries have three bytes, so this sets the red of entry 7.
  palette[3 * 7] = char(200);
  Image im;
  // 0xC4 is a run of four, from its low six bits, and 0x07 the repeated index. The 0x0C byte
  // announces the palette. A reader that ended runs at each line would lose the second row.
  ASSERT_EQ(ReadImage(WriteBytes("cross.pcx", head + "\xc4\x07" + "\x0c" + palette), &im), GBM_ERR_OK);
  EXPECT_EQ(ToRgb(im).pixels, (std::vector<uint8_t>{200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0}));
}

TEST(SmallFormatsRead, HeadersOutOfRangeAreRefused) {
  struct Case {
    const char *name;
    std::string bytes;
    GBM_ERR rc;
  };
  // The base header is a valid 1x1 picture, as its last column and row are both 0. Each variant
  // then changes just what its case is about.
  std::string pcx(128, '\0');
  pcx[0] = 0x0A;
  pcx[2] = 1;
  pcx[3] = 8;
  pcx[65] = 1;
  pcx[66] = 2;
  std::string pcxNarrowLine = pcx;
  pcxNarrowLine[8] = 9;  // ten pixels wide in two bytes a line
  std::string pcxPlanes = pcx;
  pcxPlanes[8] = 1;
  pcxPlanes[65] = 7;
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 1;
  tga[14] = 1;
  std::string tgaDepth = tga;
  // Seventeen is not a pixel depth that Targa uses.
  tgaDepth[16] = 17;
  std::string tgaMapped = tga;
  tgaMapped[2] = 1;
  tgaMapped[16] = 8;  // colour-mapped without a map
  // None of these has pixel data, so the expected codes must come from the header. 65536 is one
  // more than 16 bits can hold, and the eleven-digit number would overflow 32 bits and must not
  // wrap to a plausible width. 60000 by 60000 has sides below that limit, but needs 10.8 billion
  // bytes at three a pixel.
  const Case cases[] = {
      {"wide.pnm", "P6 65536 1 255\n", GBM_ERR_BAD_SIZE},
      {"wider.pnm", "P6 1000000 1 255\n", GBM_ERR_BAD_SIZE},
      {"number.pnm", "P6 99999999999 1 255\n", GBM_ERR_READ},
      {"zero.pnm", "P5 0 1 255\n", GBM_ERR_BAD_SIZE},
      {"huge.pnm", "P6 60000 60000 255\n", GBM_ERR_BAD_SIZE},
      {"maxval.pnm", "P5 1 1 70000\n", GBM_ERR_READ},
      {"magic.pnm", "P7 1 1 255\n", GBM_ERR_BAD_MAGIC},
      {"line.pcx", pcxNarrowLine, GBM_ERR_READ},
      {"planes.pcx", pcxPlanes, GBM_ERR_NOT_SUPP},
      {"depth.tga", tgaDepth, GBM_ERR_BAD_MAGIC},
      {"mapped.tga", tgaMapped, GBM_ERR_NOT_SUPP},
  };
  for (const Case &c : cases) {
    Image im;
    EXPECT_EQ(ReadImage(WriteBytes(c.name, c.bytes), &im), c.rc) << c.name;
  }
}

}  // namespace
