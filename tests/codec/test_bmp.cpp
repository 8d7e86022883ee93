#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>

#include "support_codec.h"

using namespace codectest;

namespace {

// Each good suite file and the reference rendering it must match.
const std::map<std::string, std::string> kGoodReferences = {
    {"pal1.bmp", "pal1.png"},         {"pal1wb.bmp", "pal1.png"},        {"pal1bg.bmp", "pal1bg.png"},
    {"pal4.bmp", "pal4.png"},         {"pal4gs.bmp", "pal4gs.png"},      {"pal4rle.bmp", "pal4.png"},
    {"pal8.bmp", "pal8.png"},         {"pal8-0.bmp", "pal8.png"},        {"pal8gs.bmp", "pal8gs.png"},
    {"pal8rle.bmp", "pal8.png"},      {"pal8w126.bmp", "pal8w126.png"},  {"pal8w125.bmp", "pal8w125.png"},
    {"pal8w124.bmp", "pal8w124.png"}, {"pal8topdown.bmp", "pal8.png"},   {"pal8nonsquare.bmp", "pal8nonsquare-e.png"},
    {"pal8os2.bmp", "pal8.png"},      {"pal8v4.bmp", "pal8.png"},        {"pal8v5.bmp", "pal8.png"},
    {"rgb16.bmp", "rgb16.png"},       {"rgb16bfdef.bmp", "rgb16.png"},   {"rgb16-565.bmp", "rgb16-565.png"},
    {"rgb16-565pal.bmp", "rgb16-565.png"}, {"rgb24.bmp", "rgb24.png"},   {"rgb24pal.bmp", "rgb24.png"},
    {"rgb32.bmp", "rgb24.png"},       {"rgb32bfdef.bmp", "rgb24.png"},   {"rgb32bf.bmp", "rgb24.png"},
};

// The suite's reference renderings (PNG) as RGB: through Pillow when it is there, else through
// the library's own PNG reader.
std::vector<Rgb> References(const std::vector<std::string> &paths) {
  if (PillowAvailable()) return PillowDecode(paths);
  std::vector<Rgb> out;
  for (const std::string &p : paths) {
    Image im;
    out.push_back(ReadImage(p, &im) == GBM_ERR_OK ? ToRgb(im) : Rgb{});
  }
  return out;
}

TEST(BmpSuite, EveryGoodFileMatchesItsReferenceRendering) {
  std::vector<std::string> files = SuiteFiles("bmpsuite/g", ".bmp");
  ASSERT_EQ(files.size(), kGoodReferences.size()) << "a good file without a reference in the table";
  std::vector<std::string> refs;
  for (const std::string &f : files) {
    ASSERT_TRUE(kGoodReferences.count(f)) << f;
    refs.push_back(Testdata("bmpsuite/html/" + kGoodReferences.at(f)));
  }
  std::vector<Rgb> expected = References(refs);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    Image im;
    ASSERT_EQ(ReadImage(Testdata("bmpsuite/g/" + files[i]), &im), GBM_ERR_OK);
    ASSERT_GT(expected[i].w, 0);
    EXPECT_EQ(MaxDifference(ToRgb(im), expected[i]), 0);
  }
}

TEST(BmpSuite, TwoBitFilesReadAsFourBitsWithTheirColours) {
  std::vector<Rgb> expected =
      References({Testdata("bmpsuite/html/pal2.png"), Testdata("bmpsuite/html/pal2color.png")});
  const char *files[] = {"bmpsuite/q/pal2.bmp", "bmpsuite/q/pal2color.bmp"};
  for (int i = 0; i < 2; ++i) {
    Image im;
    ASSERT_EQ(ReadImage(Testdata(files[i]), &im), GBM_ERR_OK) << files[i];
    EXPECT_EQ(im.bpp, 4);
    EXPECT_EQ(MaxDifference(ToRgb(im), expected[size_t(i)]), 0) << files[i];
  }
}

TEST(BmpSuite, BadAndQuestionableFilesAreRejectedOrDecodedWithoutFault) {
  // The sanitizer build turns any stray access into a failure; here each outcome must be
  // an error code or a complete image.
  for (const char *dir : {"bmpsuite/b", "bmpsuite/q", "bmpsuite/x"}) {
    for (const std::string &f : SuiteFiles(dir, ".bmp")) {
      SCOPED_TRACE(std::string(dir) + "/" + f);
      for (const char *options : {"", "errok"}) {
        Image im;
        GBM_ERR rc = ReadImage(Testdata(std::string(dir) + "/" + f), &im, options, TypeOf("x.bmp"));
        EXPECT_GE(rc, GBM_ERR_OK);
        EXPECT_LE(rc, GBM_ERR_WRITE);
      }
    }
  }
}

TEST(BmpSuite, RefusesFilesAStockDecoderRefusesForGoodReason) {
  // Sizes and headers no reader can make sense of.
  for (const char *f : {"b/badbitcount.bmp", "b/badheadersize.bmp", "b/badwidth.bmp", "b/reallybig.bmp",
                        "b/rletopdown.bmp", "x/ba-bm.bmp"}) {
    Image im;
    EXPECT_NE(ReadImage(Testdata(std::string("bmpsuite/") + f), &im), GBM_ERR_OK) << f;
  }
}

TEST(BmpTruncation, ErrokDeliversTheDecodedRowsAndZeroesTheRest) {
  struct Case {
    const char *file;
    size_t keep;  // bytes of the file kept
  };
  for (Case c : {Case{"g/rgb24.bmp", 54 + 384 * 10 + 5}, Case{"g/pal8rle.bmp", 1078 + 600},
                 Case{"g/pal8topdown.bmp", 1078 + 128 * 20}, Case{"g/rgb16.bmp", 54 + 256 * 7}}) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> bytes = FileBytes(Testdata(std::string("bmpsuite/") + c.file));
    ASSERT_GT(bytes.size(), c.keep);
    Image full;
    std::string whole = TempDir() + "/whole.bmp";
    PutFileBytes(whole, bytes);
    ASSERT_EQ(ReadImage(whole, &full), GBM_ERR_OK);
    bytes.resize(c.keep);
    std::string cut = TempDir() + "/cut.bmp";
    PutFileBytes(cut, bytes);
    Image im;
    EXPECT_EQ(ReadImage(cut, &im), GBM_ERR_READ);
    ASSERT_EQ(ReadImage(cut, &im, "errok"), GBM_ERR_OK);
    // Every row is a start of the whole image's row followed by zeros; the first row in file
    // order came through and the last did not.
    size_t stride = im.data.size() / size_t(im.h);
    bool topDown = std::string(c.file).find("topdown") != std::string::npos;
    auto row = [&](const Image &i, int y) { return std::vector<uint8_t>(i.data.begin() + long(stride) * y, i.data.begin() + long(stride) * (y + 1)); };
    const std::vector<uint8_t> zero(stride, 0);
    for (int y = 0; y < im.h; ++y) {
      std::vector<uint8_t> got = row(im, y), want = row(full, y);
      size_t k = 0;
      while (k < stride && got[k] == want[k]) ++k;
      EXPECT_TRUE(std::equal(got.begin() + long(k), got.end(), zero.begin())) << "row " << y;
    }
    EXPECT_EQ(row(im, topDown ? im.h - 1 : 0), row(full, topDown ? im.h - 1 : 0));
    EXPECT_EQ(row(im, topDown ? 0 : im.h - 1), zero);
  }
}

// An RLE8 file of w x h pixels with palette black, white and the given compressed bits.
std::vector<uint8_t> Rle8File(int w, int h, const std::vector<uint8_t> &rle) {
  std::vector<uint8_t> f(14 + 40 + 8 + rle.size(), 0);
  std::copy(rle.begin(), rle.end(), f.begin() + 14 + 40 + 8);
  f[0] = 'B';
  f[1] = 'M';
  f[10] = 14 + 40 + 8;
  f[14] = 40;
  f[18] = uint8_t(w);
  f[22] = uint8_t(h);
  f[26] = 1;
  f[28] = 8;
  f[30] = 1;  // RLE8
  f[46] = 2;  // two colours
  f[54 + 4] = f[54 + 5] = f[54 + 6] = 0xFF;
  return f;
}

TEST(BmpRead, EndOfBitmapAloneEndsTheLastRow) {
  // 4x2 RLE8: the first row ends with end-of-line, the second with end-of-bitmap alone;
  // a third file lacks the final end-of-bitmap after the last end-of-line.
  const std::vector<uint8_t> expected = {1, 1, 1, 1, 0, 1, 0, 1};
  for (auto rle : {std::vector<uint8_t>{4, 1, 0, 0, 0, 4, 0, 1, 0, 1, 0, 0, 0, 1},
                   std::vector<uint8_t>{4, 1, 0, 0, 0, 4, 0, 1, 0, 1, 0, 1},
                   std::vector<uint8_t>{4, 1, 0, 0, 0, 4, 0, 1, 0, 1, 0, 0}}) {
    std::string path = TempDir() + "/eob.bmp";
    PutFileBytes(path, Rle8File(4, 2, rle));
    Image im;
    ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
    EXPECT_EQ(std::vector<uint8_t>(im.data.begin(), im.data.begin() + 4), std::vector<uint8_t>(expected.begin(), expected.begin() + 4));
    EXPECT_EQ(std::vector<uint8_t>(im.data.begin() + 4, im.data.end()), std::vector<uint8_t>(expected.begin() + 4, expected.end()));
  }
}

TEST(BmpRead, RunsPastTheRowEndAreClippedNotWrapped) {
  // A run of 200 on row 0, a literal of 6 on row 1, then end of bitmap.
  std::string path = TempDir() + "/clip.bmp";
  PutFileBytes(path, Rle8File(3, 2, {200, 1, 0, 0, 0, 6, 1, 1, 1, 1, 1, 1, 0, 1}));
  Image im;
  ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
  EXPECT_EQ(std::vector<uint8_t>(im.data.begin(), im.data.end()), (std::vector<uint8_t>{1, 1, 1, 0, 1, 1, 1, 0}));
}

TEST(BmpWrite, EveryBitCountRoundTrips) {
  RoundTrips trips;
  for (int bpp : {1, 4, 8, 24})
    for (int w : {1, 7, 33}) trips.Check(Pattern(w, 5, bpp), "rt.bmp");
}

}  // namespace
