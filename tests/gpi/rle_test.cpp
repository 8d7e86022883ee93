// RLE8 / RLE4 bits from GpiQueryBitmapBits: valid, shortest per row, and decoded to the same
// pixels by an independent decoder (ImageMagick) and the strict checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "gpi/rle.h"
#include "support.h"

using namespace gpitest;

namespace {

// A strict decoder of our own, separate from the encoder: every row filled exactly, end-of-line
// after every row but the last, end-of-bitmap alone after the last, no deltas.
bool StrictDecode(const std::vector<uint8_t> &s, int w, int h, int bits, Pixels *out, std::string *why) {
  size_t i = 0;
  for (int y = 0; y < h; ++y) {
    int x = 0;
    for (;;) {
      // Every code is at least two bytes. The comma expression stores the reason and then yields
      // false, a form used for each refusal below.
      if (i + 2 > s.size()) return *why = "truncated", false;
      int a = s[i], b = s[i + 1];
      i += 2;
      if (a > 0) {
        if (x + a > w) return *why = "run past row end at row " + std::to_string(y), false;
        // At 4 bits a run alternates between two colours, high nibble first: count 5 with byte
        // 0x93 gives 9, 3, 9, 3, 9.
        for (int k = 0; k < a; ++k, ++x) out->Set(x, y, bits == 8 ? b : ((k & 1) ? b & 15 : b >> 4));
        continue;
      }
      // A zero count followed by 0 ends the row, followed by 1 ends the bitmap. Either is accepted
      // only at full width, and which of the two is right depends on whether this is the last row;
      // with one row only end-of-bitmap will do.
      if (b == 0 || b == 1) {
        if (x != w) return *why = "row " + std::to_string(y) + " ends early", false;
        bool last = y == h - 1;
        if (b == 1 && !last) return *why = "early end of bitmap", false;
        if (b == 0 && last) return *why = "end-of-line before end-of-bitmap", false;
        break;
      }
      if (b == 2) return *why = "delta", false;
      // With 0, 1 and 2 dealt with, b is 3 or more and is the number of literal pels that follow.
      if (x + b > w) return *why = "literal past row end", false;
      size_t bytes = bits == 8 ? size_t(b) : size_t(b + 1) / 2;
      if (i + bytes > s.size()) return *why = "truncated literal", false;
      for (int k = 0; k < b; ++k, ++x)
        out->Set(x, y, bits == 8 ? s[i + k] : ((k & 1) ? s[i + k / 2] & 15 : s[i + k / 2] >> 4));
      // Literal data is padded to an even length: 5 pels at 4 bits take 3 bytes and one of
      // padding. If the padding byte is absent, i passes the end and the next code is reported as
      // truncated, because a row cannot finish without its end code.
      i += bytes + (bytes & 1);
    }
  }
  if (i != s.size()) return *why = "bytes after end of bitmap", false;
  return true;
}

// Reference minimum cost of one row over runs and literals, by plain quadratic search.
size_t ReferenceCost(const std::vector<uint8_t> &p, int bits) {
  size_t w = p.size();
  // best[i] is the fewest bytes that encode the first i pels. Each step tries every last piece of
  // n pels, up to the 255 a count byte can hold, on top of best[i - n]. A single pel is already a
  // valid run, so each entry gets a finite value.
  std::vector<size_t> best(w + 1, SIZE_MAX);
  best[0] = 0;
  for (size_t i = 1; i <= w; ++i)
    for (size_t n = 1; n <= std::min<size_t>(255, i); ++n) {
      size_t j = i - n;
      bool run = true;
      // An 8-bit run needs equal pels. A 4-bit run needs each pel to match the first or second of
      // the piece by turns, so any two pels form a run.
      for (size_t k = j; k < i && run; ++k)
        run = bits == 8 ? p[k] == p[j] : p[k] == p[j + ((k - j) & 1)];
      if (run) best[i] = std::min(best[i], best[j] + 2);
      // A literal of fewer than 3 pels cannot be written, since 0, 1 and 2 in the second byte are
      // the end and delta codes.
      if (n >= 3) {
        // Two bytes of code, the data and its padding: 5 pels cost 2 + 5 + 1 = 8 bytes at 8 bits
        // and 2 + 3 + 1 = 6 at 4 bits.
        size_t bytes = bits == 8 ? n : (n + 1) / 2;
        best[i] = std::min(best[i], best[j] + 2 + bytes + (bytes & 1));
      }
    }
  return best[w];
}

TEST(RleRow, EncodingIsTheShortestOverRunsAndLiterals) {
  std::mt19937 rng(42);
  for (int bits : {8, 4}) {
    for (int trial = 0; trial < 400; ++trial) {
      // Widths run from 1 to 300, so some rows are longer than the 255 pels one code can cover.
      int w = 1 + int(rng() % 300);
      int colors = 1 + int(rng() % (bits == 8 ? 6 : 4));
      // The higher stay is, the longer the runs: at 0 a colour is drawn for every pel, at 9 for
      // about one pel in ten.
      int stay = int(rng() % 10);
      std::vector<uint8_t> p(static_cast<size_t>(w));
      uint8_t v = 0;
      for (auto &x : p) {
        if (int(rng() % 10) >= stay) v = uint8_t(rng() % colors);
        x = v;
      }
      // Every second stretch of 37 pels becomes 3 and 9 by turns, the others keep their random
      // pels.
      if (bits == 4 && trial % 3 == 0)  // alternating stretches, the RLE4 run's speciality
        for (int k = 0; k < w; ++k) p[size_t(k)] = (k / 37) % 2 ? uint8_t(k & 1 ? 3 : 9) : p[size_t(k)];
      std::vector<uint8_t> out;
      if (bits == 8) host::gpi::EncodeRle8Row(p.data(), w, &out);
      else host::gpi::EncodeRle4Row(p.data(), w, &out);
      ASSERT_EQ(out.size(), ReferenceCost(p, bits)) << "bits " << bits << " width " << w << " trial " << trial;
      // The row encoder writes no end code, as the size check above shows, so end-of-bitmap is
      // added here for the decoder to accept the row.
      out.push_back(0);
      out.push_back(1);
      Pixels decoded(w, 1, bits);
      std::string why;
      ASSERT_TRUE(StrictDecode(out, w, 1, bits, &decoded, &why)) << why;
      for (int x = 0; x < w; ++x) ASSERT_EQ(decoded.Get(x, 0), p[size_t(x)]) << x;
    }
  }
}

TEST(RleRow, Rle4UsesOddLiteralsOnlyWhereTheySaveBytes) {
  // Some decoders misread odd RLE4 literals: where an even-only encoding is as short, it is used.
  std::mt19937 rng(8);
  host::gpi::RleOptions even;
  even.evenRle4Literals = true;
  int compared = 0;
  for (int trial = 0; trial < 300; ++trial) {
    int w = 3 + int(rng() % 250);
    std::vector<uint8_t> p(static_cast<size_t>(w));
    int stay = int(rng() % 8);
    uint8_t v = 0;
    for (auto &x : p) {
      if (int(rng() % 8) >= stay) v = uint8_t(rng() % 16);
      x = v;
    }
    std::vector<uint8_t> shortest, evenOnly;
    host::gpi::EncodeRle4Row(p.data(), w, &shortest);
    host::gpi::EncodeRle4Row(p.data(), w, &evenOnly, even);
    // Leaving out odd literals takes choices away from the encoder, so its result can be as short
    // but not shorter.
    ASSERT_LE(shortest.size(), evenOnly.size());
    if (shortest.size() == evenOnly.size()) {
      // Only rows where both encodings have the same length say anything about the choice. They
      // are counted so that the final check can prove the rule was really exercised.
      ++compared;
      ASSERT_EQ(OddRle4Literals(shortest.data(), shortest.size()), 0) << "width " << w << " trial " << trial;
    }
  }
  EXPECT_GT(compared, 100);
}

TEST(RleRow, EvenLiteralOptionNeverWritesAnOddRle4Literal) {
  std::mt19937 rng(3);
  host::gpi::RleOptions even;
  even.evenRle4Literals = true;
  for (int trial = 0; trial < 100; ++trial) {
    int w = 1 + int(rng() % 200);
    std::vector<uint8_t> p(static_cast<size_t>(w));
    for (auto &x : p) x = uint8_t(rng() % 16);
    std::vector<uint8_t> out;
    host::gpi::EncodeRle4Row(p.data(), w, &out, even);
    // Steps from code to code. The row holds no end codes, so a zero first byte means a literal
    // here.
    for (size_t i = 0; i + 1 < out.size();) {
      if (out[i] == 0) {
        ASSERT_EQ(out[i + 1] % 2, 0) << "odd literal";
        // An even count fills whole bytes but may still need padding: 6 pels are 3 bytes plus 1,
        // so i moves on by 6.
        size_t bytes = out[i + 1] / 2;
        i += 2 + bytes + (bytes & 1);
      } else {
        i += 2;
      }
    }
    out.push_back(0);
    out.push_back(1);
    Pixels decoded(w, 1, 4);
    std::string why;
    ASSERT_TRUE(StrictDecode(out, w, 1, 4, &decoded, &why)) << why;
    for (int x = 0; x < w; ++x) ASSERT_EQ(decoded.Get(x, 0), p[size_t(x)]);
  }
}

struct Encoded {
  LONG result = 0;
  // After a success this is the length of the encoded bits, after GPI_ALTERROR the room that would
  // have been needed.
  ULONG cbImage = 0;
  std::vector<uint8_t> bits;
  Info info;
};

Encoded Query(MemorySpace &space, int w, int h, int bits, ULONG room) {
  Encoded e;
  e.info = Describe(w, h, bits, {});
  e.info.info()->ulCompression = bits == 8 ? BCA_RLE8 : BCA_RLE4;
  // The field works both ways: it goes in as the room in the buffer and is read back below as the
  // size the query reports.
  e.info.info()->cbImage = room;
  e.bits.assign(room, 0xEE);
  e.result = GpiQueryBitmapBits(space.hps, 0, h, e.bits.data(), e.info.info());
  e.cbImage = e.info.info()->cbImage;
  // On failure the buffer keeps its full size and its 0xEE filling, so that a caller can check
  // that nothing was written.
  if (e.result != GPI_ALTERROR) e.bits.resize(e.cbImage);
  return e;
}

void WriteBmp(const std::string &path, int w, int h, int bits, ULONG compression, const std::vector<uint32_t> &colors,
              const std::vector<uint8_t> &data) {
  std::vector<uint8_t> f;
  // Both writers put the low byte first, as BMP files require, whatever the byte order of the
  // machine.
  auto u16 = [&](uint32_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  // The pixel data starts after the 14-byte file header, the 40-byte info header and 4 bytes per
  // colour: 1078 for 256 colours, 118 for 16.
  uint32_t off = 14 + 40 + uint32_t(colors.size()) * 4;
  u16(0x4D42); u32(off + uint32_t(data.size())); u16(0); u16(0); u32(off);
  // A positive height means that the rows run from the bottom up.
  u32(40); u32(uint32_t(w)); u32(uint32_t(h)); u16(1); u16(uint32_t(bits)); u32(compression);
  u32(uint32_t(data.size())); u32(2835); u32(2835); u32(uint32_t(colors.size())); u32(0);
  for (uint32_t c : colors) { f.push_back(uint8_t(c)); f.push_back(uint8_t(c >> 8)); f.push_back(uint8_t(c >> 16)); f.push_back(0); }
  f.insert(f.end(), data.begin(), data.end());
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // another program opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(f.data()), std::streamsize(f.size()));
}

// ImageMagick's decode as 0x00RRGGBB, bottom-up; empty when it fails.
std::vector<uint32_t> MagickDecode(const std::string &path, int w, int h) {
  std::string raw = path + ".rgb";
  std::string cmd = "convert '" + path + "' -depth 8 rgb:'" + raw + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(raw.c_str());
  // A wrong amount of output counts as a failed decode too, and guards the indexing below.
  if (bytes.size() != size_t(w) * h * 3) return {};
  std::vector<uint32_t> out(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The raw output starts with the top row, so row 0 of the result is taken from row h - 1.
      const uint8_t *p = &bytes[(size_t(h - 1 - y) * w + x) * 3];
      out[size_t(y) * w + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  return out;
}

bool HaveMagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

struct RleCase {
  int bits, width, height, runBias;
};

class RleBitmap : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleBitmap, DecodesToTheSamePixelsWithStrictRulesAndImageMagick) {
  RleCase c = GetParam();
  MemorySpace space;
  Pixels px = RandomPixels(c.width, c.height, c.bits, uint32_t(c.width * 31 + c.runBias), c.runBias);
  std::vector<uint32_t> colors = RandomColors(1 << c.bits, uint32_t(c.bits));
  ASSERT_NE(Load(space, px, colors), NULLHANDLE);
  // U is the uncompressed size. Twice that and 64 bytes more keeps lack of room out of this test,
  // even for an image of one pel.
  ULONG U = ULONG(Stride(c.bits, c.width) * c.height);
  Encoded e = Query(space, c.width, c.height, c.bits, U * 2 + 64);
  ASSERT_EQ(e.result, c.height);
  ASSERT_EQ(e.bits.size(), e.cbImage);

  Pixels decoded(c.width, c.height, c.bits);
  std::string why;
  ASSERT_TRUE(StrictDecode(e.bits, c.width, c.height, c.bits, &decoded, &why)) << why;
  EXPECT_EQ(decoded.data, px.data);
  for (int i = 0; i < (1 << c.bits); ++i) {
    const RGB2 &q = e.info.info()->argbColor[i];
    ASSERT_EQ(uint32_t(q.bRed) << 16 | uint32_t(q.bGreen) << 8 | q.bBlue, colors[size_t(i)]);
  }

  // Comes after our own decode, so those checks have already run where ImageMagick is absent.
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick not installed";
  std::string path = TempPath("rle-" + std::to_string(c.bits) + "-" + std::to_string(c.width) + ".bmp");
  // The BMP compression field is 1 for RLE8 and 2 for RLE4.
  WriteBmp(path, c.width, c.height, c.bits, c.bits == 8 ? 1 : 2, colors, e.bits);
  std::vector<uint32_t> magick = MagickDecode(path, c.width, c.height);
  ASSERT_FALSE(magick.empty()) << "ImageMagick could not read " << path;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      ASSERT_EQ(magick[size_t(y) * c.width + x], colors[px.Get(x, y)]) << x << "," << y;

  const char *checker = VIMORA_SOURCE_DIR "/tools/check-rle-bmp.py";
  // The further check runs only where the script is present and python3 can import PIL; otherwise
  // it is passed over without a failure.
  if (std::ifstream(checker) && std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0) {
    std::string ref = path + ".ref.bmp";
    // Compression 0 stores the original pels as they are, which gives the checker something to
    // compare with.
    WriteBmp(ref, c.width, c.height, c.bits, 0, colors, px.data);
    int status = std::system(("/usr/bin/python3 '" + std::string(checker) + "' '" + path + "' '" + ref + "' >/dev/null").c_str());
    int code = WEXITSTATUS(status);
    // 3: valid, but Pillow misreads odd RLE4 literals; our own decode matched.
    EXPECT_TRUE(code == 0 || (c.bits == 4 && code == 3)) << "checker verdict " << code;
    std::remove(ref.c_str());
  }
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Images, RleBitmap,
                         ::testing::Values(RleCase{8, 1, 1, 0}, RleCase{8, 2, 3, 0}, RleCase{8, 3, 2, 0},
                                           RleCase{8, 97, 13, 0}, RleCase{8, 300, 7, 7}, RleCase{8, 640, 5, 5},
                                           RleCase{4, 1, 1, 0}, RleCase{4, 3, 3, 0}, RleCase{4, 5, 2, 2},
                                           RleCase{4, 101, 13, 0}, RleCase{4, 600, 6, 7}, RleCase{4, 333, 9, 4}));

TEST(RleQuery, TooLittleRoomFailsWithTheRoomNeededAndTheRetryAtThreeHalvesSucceeds) {
  for (int bits : {8, 4}) {
    for (int w : {24, 100, 257, 1001}) {
      MemorySpace space;
      Pixels px = RandomPixels(w, 6, bits, uint32_t(w + bits));  // noise: the worst case
      // Noise has few runs, so codes come on top of the data: 24 pels at 8 bits as one literal
      // take 26 bytes, and 28 with the end code.
      ASSERT_NE(Load(space, px, RandomColors(1 << bits, 1)), NULLHANDLE);
      ULONG U = ULONG(Stride(bits, w) * 6);
      Encoded first = Query(space, w, 6, bits, U);
      ASSERT_EQ(first.result, GPI_ALTERROR) << bits << " " << w;
      ASSERT_GT(first.cbImage, U);
      for (size_t i = 0; i < first.bits.size(); ++i) ASSERT_EQ(first.bits[i], 0xEE) << "wrote on failure";
      // The size reported by the failure must be exact: a buffer of just that many bytes is
      // enough.
      Encoded exact = Query(space, w, 6, bits, first.cbImage);
      EXPECT_EQ(exact.result, 6);
      EXPECT_EQ(exact.cbImage, first.cbImage);
      Encoded retry = Query(space, w, 6, bits, U * 3 / 2);
      EXPECT_EQ(retry.result, 6) << "needed " << first.cbImage << " of " << U;
    }
  }
}

TEST(RleQuery, FlatImagesShrinkAndRle8NeedsAnEightBitBitmap) {
  MemorySpace space;
  Pixels px(640, 40, 8);
  ASSERT_NE(Load(space, px, RandomColors(256, 5)), NULLHANDLE);
  Encoded e = Query(space, 640, 40, 8, ULONG(Stride(8, 640) * 40));
  ASSERT_EQ(e.result, 40);
  // That is 320 bytes for 25600 pels. The last row's end-of-bitmap is as long as the end-of-line
  // it replaces, so all 40 rows cost the same 8 bytes.
  EXPECT_EQ(e.cbImage, 40u * 3 * 2 + 40 * 2);  // three runs of 255, 255, 130 per row, then the end code
  // With 100000 bytes the room is ample, so the refusal comes from asking an 8-bit bitmap for
  // RLE4.
  Encoded wrong = Query(space, 640, 40, 4, 100000);
  EXPECT_EQ(wrong.result, GPI_ALTERROR);
}

}  // namespace
