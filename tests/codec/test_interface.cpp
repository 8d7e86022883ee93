/*
 * Drives the library's gbm_ calls as a caller would, with a file descriptor, a type index and a
 * header structure of its own, and checks the codes that come back. The type index ties the calls
 * together: it comes from the enumeration or from a file's name and goes with the descriptor into
 * the header, palette, data and write calls. Small files are built byte by byte, so that a refusal
 * can be traced to the field that was set. The option parser is also tested directly, and the
 * reason text is checked right after the read that failed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "format.h"
#include "pixels.h"
#include "support_codec.h"

using namespace codectest;

namespace {

TEST(FileTypes, EveryTypeInItsOrderWithExtensionsAndHonestFlags) {
  int n = 0;
  ASSERT_EQ(gbm_query_n_filetypes(&n), GBM_ERR_OK);
  ASSERT_EQ(n, 17);
  // The position in this list is the type index, so a new or moved type shifts the numbers and has
  // to change the list, the count of 17 and the out-of-range indexes below.
  const char *firstExtension[] = {"BMP", "GIF", "PCX", "TIF",  "TGA",  "PBM", "PNG", "JPG", "WEBP",
                                  "HEIC", "AVIF", "JXL", "JP2", "ICO", "PGM", "PPM", "PNM"};
  for (int i = 0; i < n; ++i) {
    GbmFileType t;
    ASSERT_EQ(gbm_query_filetype(i, &t), GBM_ERR_OK);
    ASSERT_NE(t.short_name, nullptr);
    ASSERT_NE(t.long_name, nullptr);
    std::string ext = t.extensions;
    // With a single extension find gives npos, and substr then returns the whole string.
    EXPECT_EQ(ext.substr(0, ext.find(' ')), firstExtension[i]);
    EXPECT_EQ(ext.find("  "), std::string::npos) << "single blanks between extensions";
    EXPECT_EQ(ext.find('.'), std::string::npos);
    // Nothing may be set outside the four write flags.
    EXPECT_EQ(t.flags & ~(GBM_FT_W1 | GBM_FT_W4 | GBM_FT_W8 | GBM_FT_W24), 0);
  }
  GbmFileType t;
  // Valid indexes run from 0 to 16, so these two lie just outside either end.
  EXPECT_EQ(gbm_query_filetype(-1, &t), GBM_ERR_NOT_FOUND);
  EXPECT_EQ(gbm_query_filetype(17, &t), GBM_ERR_NOT_FOUND);
}

TEST(FileTypes, EachFlaggedBitCountIsReallyWritable) {
  // A flag is a promise: every type writes every bit count it flags and refuses the others
  // (grey pictures for the kinds that hold only grey).
  int n = 0;
  gbm_query_n_filetypes(&n);
  for (int ft = 0; ft < n; ++ft) {
    GbmFileType t;
    gbm_query_filetype(ft, &t);
    std::string ext = t.extensions;
    std::string name = TempDir() + "/flag." + ext.substr(0, ext.find(' '));
    const int bits[] = {1, 4, 8, 24}, flags[] = {GBM_FT_W1, GBM_FT_W4, GBM_FT_W8, GBM_FT_W24};
    for (int i = 0; i < 4; ++i) {
      const bool greyOnly = std::string(t.short_name) == "PBM" || std::string(t.short_name) == "PGM";
      // The type index is passed explicitly, so the choice of writer does not rest on guessing
      // from the name. At 24 bits even the grey-only types get the colour pattern; what they must
      // answer then depends on their flag alone.
      GBM_ERR rc = WriteImage(name, greyOnly && bits[i] < 24 ? GreyPattern(5, 3, bits[i]) : Pattern(5, 3, bits[i]), "", ft);
      if (t.flags & flags[i]) EXPECT_EQ(rc, GBM_ERR_OK) << ext << " at " << bits[i];
      else EXPECT_EQ(rc, GBM_ERR_NOT_SUPP) << ext << " at " << bits[i];
    }
  }
}

TEST(GuessFileType, FromTheExtensionAloneInAnyCase) {
  struct Case {
    const char *name;
    const char *extension;  // of the expected type, or null for none
  };
  // Only the last extension of the last path component counts: "dir.png/file.gif" is a GIF,
  // "dir.bmp/file" has no type, and "archive.tar.gz" is judged by "gz". The directory of
  // "new.JpEg" need not exist, as a name is also guessed for files still to be written.
  const Case cases[] = {
      {"picture.bmp", "BMP"},       {"PICTURE.BMP", "BMP"},          {"a.Rl8", "BMP"},
      {"/no/such/dir/new.JpEg", "JPG"}, {"shot.jpe", "JPG"},         {"x.tiff", "TIF"},
      {"x.TIF", "TIF"},             {"scan.pgm", "PGM"},             {"scan.PPM", "PPM"},
      {"logo.webp", "WEBP"},        {"art.vst", "TGA"},              {"old.pcc", "PCX"},
      {"dir.png/file.gif", "GIF"},  {"archive.tar.gz", nullptr},    {"noextension", nullptr},
      {"trailingdot.", nullptr},    {"dir.bmp/file", nullptr},       {"", nullptr},
  };
  for (const Case &c : cases) {
    int ft = -1;
    GBM_ERR rc = gbm_guess_filetype(c.name, &ft);
    if (!c.extension) {
      EXPECT_EQ(rc, GBM_ERR_NOT_FOUND) << c.name;
      // Without a match there is no type index to look up.
      continue;
    }
    ASSERT_EQ(rc, GBM_ERR_OK) << c.name;
    GbmFileType t;
    gbm_query_filetype(ft, &t);
    std::string ext = t.extensions;
    EXPECT_EQ(ext.substr(0, ext.find(' ')), c.extension) << c.name;
  }
}

TEST(Arguments, BadTypeIndexAndNullPointersAreErrorsNotCrashes) {
  GbmImageHeader header{};
  header.w = header.h = 1;
  header.bpp = 8;
  GbmPaletteEntry palette[256] = {};
  uint8_t data[4] = {};
  // Reads from /dev/null end at once, so the descriptor is valid but behaves as an empty file.
  int fd = open("/dev/null", O_RDONLY);
  // Just below the first index, just past the last, and far beyond it.
  for (int ft : {-1, 17, 1000}) {
    EXPECT_EQ(gbm_read_header("x", fd, ft, &header, ""), GBM_ERR_NOT_FOUND);
    EXPECT_EQ(gbm_read_palette(fd, ft, &header, palette), GBM_ERR_NOT_FOUND);
    EXPECT_EQ(gbm_read_data(fd, ft, &header, data), GBM_ERR_NOT_FOUND);
    EXPECT_EQ(gbm_write("x", fd, ft, &header, palette, data, ""), GBM_ERR_NOT_FOUND);
  }
  // From here on only failure is required; which code reports a null pointer is left open.
  EXPECT_NE(gbm_query_n_filetypes(nullptr), GBM_ERR_OK);
  EXPECT_NE(gbm_query_filetype(0, nullptr), GBM_ERR_OK);
  EXPECT_NE(gbm_guess_filetype(nullptr, nullptr), GBM_ERR_OK);
  EXPECT_NE(gbm_read_header("x", fd, 0, nullptr, ""), GBM_ERR_OK);
  EXPECT_NE(gbm_read_palette(fd, 0, &header, nullptr), GBM_ERR_OK);
  EXPECT_NE(gbm_read_data(fd, 0, &header, nullptr), GBM_ERR_OK);
  EXPECT_NE(gbm_write("x", fd, 0, &header, nullptr, data, ""), GBM_ERR_OK);  // 8 bits need a palette
  EXPECT_NE(gbm_write("x", fd, 0, &header, palette, nullptr, ""), GBM_ERR_OK);
  // An empty file is no image of any type; options may be null.
  for (int ft = 0; ft < 9; ++ft) EXPECT_NE(gbm_read_header("x", fd, ft, &header, nullptr), GBM_ERR_OK) << ft;
  close(fd);
  for (int code = 0; code <= 8; ++code) EXPECT_GT(std::strlen(gbm_err(code)), 0u);
}

// A BMP header of any size; the pixels need not be there for the header to be judged.
std::string BmpHeader(int32_t w, int32_t h, int bpp) {
  // 14 bytes of file header and 40 of info header, then a palette of four bytes per colour up to 8
  // bits, then 4 bytes standing for pixels. For 8 bits that is 54 + 1024 + 4 = 1082.
  std::string f(54 + (bpp <= 8 ? 4 << bpp : 0) + 4, '\0');
  // Bitmap fields are little-endian, so the lowest byte goes first whatever the machine's own
  // order.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  // Offset of the pixels, which are the last 4 bytes: 1078 for 8 bits, 54 for 24.
  put32(10, uint32_t(f.size() - 4));
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  f[26] = 1;
  f[28] = char(bpp);
  return f;
}

TEST(Sizes, TheViewersLimitsAreEnforcedBeforeAnyBufferExists) {
  struct Case {
    int32_t w, h;
    int bpp;
    GBM_ERR rc;
  };
  // Width and height may each reach 65535, and the padded rows together must stay under 2^31
  // bytes. 65535 pels of 24 bits take 196605 bytes, padded to 196608; times 10922 that is
  // 2147352576, and one more row passes the limit of 2147483648. At 1 bit the full 65535 x 65535
  // needs only 8192 bytes a row, about 537 million in all.
  const Case cases[] = {
      {65535, 1, 24, GBM_ERR_OK},        {1, 65535, 8, GBM_ERR_OK},          {65536, 1, 8, GBM_ERR_BAD_SIZE},
      {1, 65536, 8, GBM_ERR_BAD_SIZE},   {0, 5, 8, GBM_ERR_BAD_SIZE},        {5, 0, 8, GBM_ERR_BAD_SIZE},
      {-5, 5, 8, GBM_ERR_BAD_SIZE},      {1, -65536, 8, GBM_ERR_BAD_SIZE},
      // stride 196608 x 10923 rows is just over 2^31 bytes; 10922 rows are under.
      {65536 / 1 - 1, 10922, 24, GBM_ERR_OK}, {65535, 10923, 24, GBM_ERR_BAD_SIZE},
      {65535, 65535, 24, GBM_ERR_BAD_SIZE}, {65535, 65535, 1, GBM_ERR_OK},
  };
  for (const Case &c : cases) {
    std::string path = TempDir() + "/size.bmp";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before open reads it.
    std::ofstream(path, std::ios::binary) << BmpHeader(c.w, c.h, c.bpp);
    int fd = open(path.c_str(), O_RDONLY);
    GbmImageHeader header;
    EXPECT_EQ(gbm_read_header(path.c_str(), fd, TypeOf(path), &header, ""), c.rc) << c.w << "x" << c.h << "x" << c.bpp;
    close(fd);
  }
  // Writing checks the same limits before it touches the buffer.
  GbmImageHeader header{};
  // A row of this width would take 210000 bytes while the buffer below holds one, so the size has
  // to be refused before any pixel is read.
  header.w = 70000;
  header.h = 1;
  header.bpp = 24;
  uint8_t byte = 0;
  int fd = open("/dev/null", O_WRONLY);
  EXPECT_EQ(gbm_write("x.bmp", fd, TypeOf("x.bmp"), &header, nullptr, &byte, ""), GBM_ERR_BAD_SIZE);
  header.w = 4;
  // The size is now fine and only the bit count is wrong: 2 is not among 1, 4, 8 and 24.
  header.bpp = 2;
  EXPECT_NE(gbm_write("x.bmp", fd, TypeOf("x.bmp"), &header, nullptr, &byte, ""), GBM_ERR_OK);
  close(fd);
}

TEST(Palette, TwentyFourBitImagesGetASuccessThatWritesNothing) {
  std::string path = TempDir() + "/true.bmp";
  ASSERT_EQ(WriteImage(path, Pattern(3, 2, 24)), GBM_ERR_OK);
  int fd = open(path.c_str(), O_RDONLY);
  GbmImageHeader header;
  ASSERT_EQ(gbm_read_header(path.c_str(), fd, TypeOf(path), &header, ""), GBM_ERR_OK);
  GbmPaletteEntry palette[256];
  // A fill pattern makes any write visible; a palette that came back zeroed would fail as well as
  // one with colours.
  std::memset(palette, 0x5A, sizeof(palette));
  EXPECT_EQ(gbm_read_palette(fd, TypeOf(path), &header, palette), GBM_ERR_OK);
  for (const GbmPaletteEntry &e : palette) ASSERT_TRUE(e.r == 0x5A && e.g == 0x5A && e.b == 0x5A);
  close(fd);
}

TEST(Writing, AFailingDescriptorIsAWriteErrorForEveryType) {
  // On Linux, writes to /dev/full fail with "no space left", so the error comes from the
  // descriptor and not from the picture or the header.
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  Image im = Pattern(300, 300, 24);
  for (const char *name : {"x.bmp", "x.pcx", "x.tga", "x.ppm"}) {
    GbmImageHeader header{};
    header.w = im.w;
    header.h = im.h;
    header.bpp = im.bpp;
    EXPECT_EQ(gbm_write(name, fd, TypeOf(name), &header, im.palette.data(), im.data.data(), ""), GBM_ERR_WRITE)
        << name;
  }
  close(fd);
}

TEST(Options, WordsSeparatedByBlanksOrCommasInAnyCase) {
  struct Case {
    const char *text;
    bool errok;
    long index;
    const char *background;
  };
  // Words match whole, so "errokay" does not switch on errok, while "errok=1" does. A number that
  // is missing or does not parse gives the caller's default, here -1. Keys ignore case, but a
  // value keeps its own, as FF8000 shows.
  const Case cases[] = {
      {"errok", true, -1, ""},
      {"ERROK", true, -1, ""},
      {"  index=3, ErrOk ", true, 3, ""},
      {"errokay,index=x", false, -1, ""},
      {"Index=12 background=FF8000", false, 12, "FF8000"},
      {"index= errok=1", true, -1, ""},
      {"unknown,,words", false, -1, ""},
      {"", false, -1, ""},
  };
  for (const Case &c : cases) {
    codec::Options o(c.text);
    EXPECT_EQ(o.Has("errok"), c.errok) << c.text;
    EXPECT_EQ(o.Number("index", -1), c.index) << c.text;
    EXPECT_EQ(o.Text("background"), c.background) << c.text;
  }
  // A null text counts as no options at all.
  codec::Options none(nullptr);
  EXPECT_FALSE(none.Has("errok"));
}

TEST(Options, BackgroundColourIsSixHexDigits) {
  struct Case {
    const char *text;
    uint8_t r, g, b;
  };
  // The leading # is optional. Anything but six hex digits falls back to black: "fff" is not
  // widened to ffffff, and "gg0000" is not read in part.
  const Case cases[] = {{"background=ff8001", 255, 128, 1}, {"BACKGROUND=#00FF00", 0, 255, 0},
                        {"background=fff", 0, 0, 0},        {"background=gg0000", 0, 0, 0},
                        {"", 0, 0, 0}};
  for (const Case &c : cases) {
    codec::Rgb bg = codec::Background(codec::Options(c.text));
    EXPECT_TRUE(bg.r == c.r && bg.g == c.g && bg.b == c.b) << c.text;
  }
}

TEST(State, StoppingAfterTheHeaderLeavesNothingBehind) {
  // The library keeps no state between calls: a caller may read only headers, of any file,
  // in any order, interleaved. The sanitizer build's leak check watches this.
  std::vector<std::string> files;
  for (const char *dir : {"bmpsuite/g", "pngsuite", "gifsuite", "tiff/images"})
    for (const std::string &f : SuiteFiles(dir, "")) files.push_back(Testdata(std::string(dir) + "/" + f));
  int read = 0;
  for (const std::string &path : files) {
    int ft = TypeOf(path);
    // Suites also hold files whose names give no type; those cannot be passed on.
    if (ft < 0) continue;
    int fd = open(path.c_str(), O_RDONLY);
    GbmImageHeader header;
    // A refused header is no failure here, since the suites may hold damaged files; the descriptor
    // is closed either way.
    if (gbm_read_header(path.c_str(), fd, ft, &header, "") == GBM_ERR_OK) ++read;
    close(fd);
  }
  // Without this the test would pass with no suite files present, having checked nothing.
  EXPECT_GT(read, 0);
}

// A 24-bit bitmap of w x h, blue, as written by a common encoder.
std::vector<uint8_t> BlueBitmap(int w, int h) {
  // Rows are padded to a multiple of four bytes: 10 pels take 30, so (30 + 3) & ~3 = 32, and ten
  // rows make the 320 bytes that the reason for cut.bmp names.
  const uint32_t row = uint32_t(w * 3 + 3) & ~3u, data = row * uint32_t(h);
  std::vector<uint8_t> f(54, 0);
  auto put32 = [&f](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(2, 54 + data);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  f[26] = 1;
  f[28] = 24;
  f.resize(54 + data, 0);
  for (size_t at = 54; at + 2 < f.size(); at += 3) f[at] = 0xFF;
  return f;
}

std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Each failure says what the reader met, beyond its code; the reason lasts until the thread's
// next read, a success says "ok", and a failure without a reason of its own gives the code's text.
TEST(Reasons, AFailedReadSaysWhatItMetAndTheNextReadStartsAfresh) {
  const std::vector<uint8_t> bitmap = BlueBitmap(10, 10);
  // The cut keeps 100 bytes, 54 of headers and 46 of pixels, hence "46 of 320".
  std::vector<uint8_t> bits = bitmap, rle = bitmap, cut(bitmap.begin(), bitmap.begin() + 100);
  // Byte 28 is the low byte of the bit count.
  bits[28] = 3;
  rle[30] = 1;  // run-length compression for 24 bits
  // 40 bytes end inside the 54 bytes of headers, before the bit count's neighbours are complete.
  std::vector<uint8_t> header(bitmap.begin(), bitmap.begin() + 40);
  std::vector<uint8_t> pcx(128, 0);
  // Version byte aside, this is a run-length file of 8 bits a pel, 10 pels wide (the last column
  // is 9), with 7 planes of 10 bytes a line. Only the plane count is out of the ordinary.
  pcx[0] = 0x0A, pcx[2] = 1, pcx[3] = 8, pcx[8] = 9, pcx[65] = 7, pcx[66] = 10;
  std::vector<uint8_t> tga(18, 0);
  // An uncompressed true-colour picture of 1 x 1 with 17 bits a pel.
  tga[2] = 2, tga[12] = 1, tga[14] = 1, tga[16] = 17;
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    GBM_ERR rc;
    const char *reason;
  } cases[] = {
      {"bits.bmp", bits, GBM_ERR_READ, "bit count 3 is not one a bitmap has"},
      {"rle.bmp", rle, GBM_ERR_READ, "bit count 24 with run-length compression"},
      {"header.bmp", header, GBM_ERR_READ, "truncated: the file ends inside the bitmap's header, at byte 40"},
      {"cut.bmp", cut, GBM_ERR_READ, "truncated: the pixel data stops after 46 of 320 bytes"},
      {"planes.pcx", pcx, GBM_ERR_NOT_SUPP, "7 planes of 8 bits"},
      {"depth.tga", tga, GBM_ERR_BAD_MAGIC, "true-colour pels of 17 bits"},
      {"nodata.ppm", Bytes("P6 4 4 255\n"), GBM_ERR_READ, "truncated or damaged: the pixel data stops after 0 of 4 rows"},
      {"wide.ppm", Bytes("P6 65536 1 255\n"), GBM_ERR_BAD_SIZE, "a size the library does not take: 65536 x 1 pels, 24 bits"},
  };
  const std::string good = TempDir() + "/good.bmp";
  PutFileBytes(good, bitmap);
  for (const Case &c : cases) {
    const std::string path = TempDir() + "/" + c.name;
    PutFileBytes(path, c.bytes);
    Image image;
    EXPECT_EQ(ReadImage(path, &image), c.rc) << c.name;
    // The reason has to be looked at before the good file is read, because that read replaces it
    // with "ok".
    EXPECT_STREQ(gbm_err_reason(), c.reason) << c.name;
    ASSERT_EQ(ReadImage(good, &image), GBM_ERR_OK);
    EXPECT_STREQ(gbm_err_reason(), "ok") << "after " << c.name;
  }
  GbmImageHeader h;
  // A descriptor of -1 is refused without a reason of its own, so the code's general text must
  // appear, not the "ok" left by the last good read.
  EXPECT_EQ(gbm_read_header("x.bmp", -1, TypeOf("x.bmp"), &h, ""), GBM_ERR_BAD_OPTION);
  EXPECT_STREQ(gbm_err_reason(), gbm_err(GBM_ERR_BAD_OPTION));
}

}  // namespace
