// The libdeflate PNG reader gives exactly what the libpng path gives, takes the files it is
// meant for, and leaves every damaged or unusual file to libpng and its errors.
#include <gtest/gtest.h>

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "png_fast.h"
#include "support_codec.h"

using namespace codectest;

// The host's heap as the codec sees it: it takes every slice of rows it is given, as for a
// buffer of its own, or none, as for any other buffer. Registered for every test of this
// executable, as the viewer registers its heap.
std::atomic<bool> heapTakes{true};
std::atomic<size_t> heapSlices{0};
ssize_t HeapWrite(void *dst, const void *src, size_t bytes) {
  if (!heapTakes) return -2;
  std::memcpy(dst, src, bytes);
  heapSlices++;
  return ssize_t(bytes);
}
const bool heapRegistered = [] {
  GbmServices services{};
  services.write = HeapWrite;
  gbm_set_services(&services);
  return true;
}();

namespace {

int Png() { return TypeOf("x.png"); }

struct Read {
  GBM_ERR rc;
  Image image;
  bool fast;  // the libdeflate reader decoded it
};

Read ReadWith(bool fast, const std::string &path, const char *options) {
  codec::pngFastPath = fast;
  unsigned long before = codec::pngFastReads.load();
  Read r;
  r.rc = ReadImage(path, &r.image, options, Png());
  r.fast = codec::pngFastReads.load() != before;
  codec::pngFastPath = true;
  return r;
}

// Reads path both ways and expects the same result code, bit count, palette and bytes.
// Returns whether the fast reader took it.
bool ExpectSameAsLibpng(const std::string &path, const char *options) {
  Read slow = ReadWith(false, path, options), fast = ReadWith(true, path, options);
  EXPECT_EQ(fast.rc, slow.rc) << path << " " << options;
  if (fast.rc != GBM_ERR_OK || slow.rc != GBM_ERR_OK) return fast.fast;
  EXPECT_EQ(fast.image.bpp, slow.image.bpp) << path;
  EXPECT_TRUE(fast.image.palette.size() == slow.image.palette.size() &&
              std::memcmp(fast.image.palette.data(), slow.image.palette.data(),
                          slow.image.palette.size() * sizeof(GbmPaletteEntry)) == 0)
      << path;
  EXPECT_TRUE(fast.image.data == slow.image.data) << path << " " << options;
  return fast.fast;
}

// The eighth byte of IHDR data, with the ninth (colour type) and thirteenth (interlace).
bool MeantForTheFastReader(const std::string &path) {
  std::vector<uint8_t> b = FileBytes(path);
  return b.size() > 29 && b[24] == 8 && b[28] == 0;
}

TEST(PngFastReader, MatchesTheLibpngPathOnEveryPngSuiteFile) {
  int taken = 0, meant = 0;
  for (const std::string &f : ListDir(Testdata("pngsuite"), ".png")) {
    const std::string path = Testdata("pngsuite/" + f);
    // A background other than black shows any difference in how alpha is composited.
    for (const char *options : {"", "background=336699"}) {
      bool fast = ExpectSameAsLibpng(path, options);
      if (f[0] == 'x') {
        EXPECT_FALSE(fast) << f << " is damaged and must be left to libpng";
      } else if (options[0] == 0) {
        meant += MeantForTheFastReader(path);
        taken += fast;
      }
    }
  }
  // Every valid 8-bit, non-interlaced file is the fast reader's, and no other.
  EXPECT_EQ(taken, meant);
  EXPECT_GT(meant, 30);
}

// Pillow files of every colour type at a width with row padding, noise so that the encoder
// picks every filter type.
std::vector<std::string> PillowPngs() {
  return PillowMake("make_pngs.py",
                    "import sys, random\n"
                    "from PIL import Image\n"
                    "d = sys.argv[1]\n"
                    "random.seed(5)\n"
                    "w, h = 301, 203\n"
                    "px = [((x * 3 + random.randrange(40)) % 256, (y * 5 + random.randrange(9)) % 256,\n"
                    "       (x ^ y) % 256, (x * y + random.randrange(90)) % 256) for y in range(h) for x in range(w)]\n"
                    "im = Image.new('RGBA', (w, h)); im.putdata(px)\n"
                    "im.save(d + '/rgba.png')\n"
                    "im.convert('RGB').save(d + '/rgb.png')\n"
                    "im.convert('RGB').save(d + '/rgb_trns.png', transparency=px[7][:3])\n"
                    "im.convert('LA').save(d + '/la.png')\n"
                    "im.convert('L').save(d + '/l.png')\n"
                    "im.convert('RGB').quantize(200).save(d + '/p.png')\n",
                    {"rgba.png", "rgb.png", "rgb_trns.png", "la.png", "l.png", "p.png"});
}

TEST(PngFastReader, MatchesTheLibpngPathOnEveryColourType) {
  if (!PillowAvailable()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL";
  std::vector<std::string> files = PillowPngs();
  ASSERT_EQ(files.size(), 6u);
  for (const std::string &path : files)
    for (const char *options : {"", "background=ff8000"}) EXPECT_TRUE(ExpectSameAsLibpng(path, options)) << path;
}

// Rows are stored a slice of 2 MB at a time, bottom-up within it, and go out through the heap
// or, where it does not take them, straight: the same pels either way, on the small suite
// files (one slice) and on a picture of several slices with a short last one.
TEST(PngFastReader, StoresRowsBySlicesWhetherTheHeapTakesThemOrNot) {
  if (!PillowAvailable()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL";
  std::vector<std::string> files = PillowMake(
      "make_tall_png.py",
      "import sys, random\n"
      "from PIL import Image\n"
      "random.seed(7)\n"
      "w, h = 1001, 1601\n"
      "im = Image.frombytes('RGB', (w, h), bytes(random.randrange(256) for _ in range(w * h * 3)))\n"
      "im.save(sys.argv[1] + '/tall.png')\n",
      {"tall.png"});
  ASSERT_EQ(files.size(), 1u);
  for (const std::string &f : ListDir(Testdata("pngsuite"), ".png"))
    if (f[0] != 'x' && MeantForTheFastReader(Testdata("pngsuite/" + f))) files.push_back(Testdata("pngsuite/" + f));
  for (bool takes : {true, false}) {
    heapTakes = takes;
    size_t before = heapSlices.load();
    for (const std::string &path : files) EXPECT_TRUE(ExpectSameAsLibpng(path, "")) << path << " heap " << takes;
    // The tall picture alone is three slices (699 rows of 3004 bytes each).
    if (takes) EXPECT_GE(heapSlices.load() - before, files.size() + 2);
    else EXPECT_EQ(heapSlices.load(), before);
  }
  heapTakes = true;
}

// The benchmark corpus, where it has been made (bench/first-paint-compare.sh).
TEST(PngFastReader, MatchesTheLibpngPathOnTheCorpus) {
  const char *dir = std::getenv("VIMORA_CORPUS");
  std::string corpus = dir ? dir : "/tmp/corpus";
  std::vector<std::string> files = ListDir(corpus, ".png");
  if (files.empty()) GTEST_SKIP() << "no corpus in " << corpus;
  for (const std::string &f : files) EXPECT_TRUE(ExpectSameAsLibpng(corpus + "/" + f, "")) << f;
}

// ---- hand-made files: every chunk and byte under the test's control

void PutBe32(std::vector<uint8_t> &out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void PutChunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
  PutBe32(out, uint32_t(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBe32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

std::vector<uint8_t> Zlib(const std::vector<uint8_t> &raw, int level = 6) {
  libdeflate_compressor *c = libdeflate_alloc_compressor(level);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, raw.size()));
  out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

struct Made {
  int w = 13, h = 7;
  uint8_t colorType = 2;
  int channels = 3;
  std::vector<uint8_t> raw;  // filter byte and samples per row
  std::vector<uint8_t> palette;
  std::function<void(std::vector<uint8_t> &)> editStream;                  // before chunking
  std::function<void(std::vector<uint8_t> &, std::vector<uint8_t> &)> between;  // between IDATs
  std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> compress =
      [](const std::vector<uint8_t> &raw) { return Zlib(raw); };
};

// Stored blocks only: the stream is a little larger than what it inflates to.
std::vector<uint8_t> ZlibStored(const std::vector<uint8_t> &raw) { return Zlib(raw, 0); }

// One block under the fixed codes: runs of zeros as matches of 258 one back, everything else
// as literals. A valid stream that no sensible encoder would make: an eighth larger than its
// data where every byte is 144 or more.
std::vector<uint8_t> ZlibFixedLiterals(const std::vector<uint8_t> &raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int length) {
    bits |= uint64_t(value) << count;
    for (count += length; count >= 8; count -= 8, bits >>= 8) out.push_back(uint8_t(bits));
  };
  auto code = [&](uint32_t value, int length) {  // Huffman codes go most significant bit first
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
    put(reversed, length);
  };
  put(1, 1);  // the last block
  put(1, 2);  // fixed codes
  for (size_t i = 0; i < raw.size();) {
    if (i > 0 && raw[i - 1] == 0 && i + 258 <= raw.size() &&
        std::all_of(&raw[i], &raw[i] + 258, [](uint8_t b) { return b == 0; })) {
      code(0xC5, 8);  // length 258
      code(0, 5);     // distance 1
      i += 258;
      continue;
    }
    uint8_t b = raw[i++];
    b < 144 ? code(0x30u + b, 8) : code(0x190u + (b - 144u), 9);
  }
  code(0, 7);  // end of block
  if (count > 0) out.push_back(uint8_t(bits));
  PutBe32(out, libdeflate_adler32(1, raw.data(), raw.size()));
  return out;
}

// Black rows, then rows of noise with every sample 144 or more; filter None.
Made Noise(int w, int blackRows, int noiseRows) {
  Made m;
  m.w = w, m.h = blackRows + noiseRows;
  uint32_t seed = 12345;
  m.raw.assign(size_t(w * 3 + 1) * blackRows, 0);
  m.raw.reserve(size_t(w * 3 + 1) * m.h);
  for (int y = 0; y < noiseRows; ++y) {
    m.raw.push_back(0);
    for (int x = 0; x < w * 3; ++x) {
      seed = seed * 1664525u + 1013904223u;
      m.raw.push_back(uint8_t(144 + (seed >> 24) % 112));
    }
  }
  return m;
}

Made Rgb8(uint8_t filter) {
  Made m;
  for (int y = 0; y < m.h; ++y) {
    m.raw.push_back(filter);
    for (int x = 0; x < m.w * m.channels; ++x) m.raw.push_back(uint8_t(x * 37 + y * 11));
  }
  return m;
}

std::string Write(const Made &m, const std::string &name) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, uint32_t(m.w));
  PutBe32(ihdr, uint32_t(m.h));
  ihdr.insert(ihdr.end(), {8, m.colorType, 0, 0, 0});
  PutChunk(file, "IHDR", ihdr);
  if (!m.palette.empty()) PutChunk(file, "PLTE", m.palette);
  std::vector<uint8_t> stream = m.compress(m.raw);
  if (m.editStream) m.editStream(stream);
  // Two data chunks, so that the stream is joined across a chunk boundary.
  size_t half = stream.size() / 2;
  PutChunk(file, "IDAT", std::vector<uint8_t>(stream.begin(), stream.begin() + long(half)));
  if (m.between) m.between(file, stream);
  PutChunk(file, "IDAT", std::vector<uint8_t>(stream.begin() + long(half), stream.end()));
  PutChunk(file, "IEND", {});
  std::string path = TempDir() + "/" + name;
  PutFileBytes(path, file);
  return path;
}

TEST(PngFastReader, UndoesEveryFilterTypeAcrossJoinedChunks) {
  for (uint8_t filter = 0; filter <= 4; ++filter) {
    SCOPED_TRACE(int(filter));
    EXPECT_TRUE(ExpectSameAsLibpng(Write(Rgb8(filter), "filter" + std::to_string(filter) + ".png"), ""));
  }
}

TEST(PngFastReader, LeavesUnusualFilesToLibpngWhichGivesTheSameResult) {
  struct Case {
    const char *name;
    std::function<void(Made &)> make;
  } cases[] = {
      {"unknown filter type", [](Made &m) { m.raw[m.raw.size() / 2 / (m.w * 3 + 1) * (m.w * 3 + 1)] = 5; }},
      {"too little image data", [](Made &m) { m.raw.resize(m.raw.size() - 5); }},
      {"too much image data", [](Made &m) { m.raw.resize(m.raw.size() + 40, 1); }},
      {"palette index past the palette",
       [](Made &m) {
         m.colorType = 3, m.channels = 1;
         m.palette = {0, 0, 0, 255, 255, 255, 9, 99, 199};
         m.raw.clear();
         for (int y = 0; y < m.h; ++y) {
           m.raw.push_back(0);
           for (int x = 0; x < m.w; ++x) m.raw.push_back(uint8_t((x + y) % 4));  // 3 is past the end
         }
       }},
      {"text chunk between the data chunks",
       [](Made &m) {
         m.between = [](std::vector<uint8_t> &file, std::vector<uint8_t> &) { PutChunk(file, "tEXt", {'a', 0, 'b'}); };
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Made m = Rgb8(1);
    c.make(m);
    std::string path = Write(m, "unusual.png");
    for (const char *options : {"", "errok"}) EXPECT_FALSE(ExpectSameAsLibpng(path, options)) << options;
  }
}

// The stream is inflated in place at the end of the rows' pages: a stream larger than the
// picture still fits; one that outruns the gap is caught by its check sum and left to libpng.
TEST(PngFastReader, InflatesInPlaceOrLeavesAStreamThatOutrunsItToLibpng) {
  struct Case {
    const char *name;
    int w, blackRows, noiseRows;
    std::vector<uint8_t> (*compress)(const std::vector<uint8_t> &);
    bool fast;
  } cases[] = {
      {"stored blocks, larger than the picture", 1200, 0, 900, ZlibStored, true},
      {"noise under fixed codes, larger than the picture", 300, 0, 200, ZlibFixedLiterals, true},
      // 8 MB that inflate from next to nothing, then 12 MB of noise that take 13.5: the stream
      // is smaller than the picture, but its end outgrows the gap.
      {"noise after black under fixed codes", 2600, 1025, 1540, ZlibFixedLiterals, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Made m = Noise(c.w, c.blackRows, c.noiseRows);
    m.compress = c.compress;
    EXPECT_EQ(ExpectSameAsLibpng(Write(m, "inplace.png"), ""), c.fast);
  }
}

TEST(PngFastReader, RefusesTruncatedAndCorruptStreamsWithTheCodecsError) {
  const std::string good = Write(Rgb8(4), "good.png");
  std::vector<uint8_t> bytes = FileBytes(good);
  struct Case {
    const char *name;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  for (size_t cut : {size_t(12), bytes.size() / 2, size_t(60)})
    cases.push_back({"truncated", std::vector<uint8_t>(bytes.begin(), bytes.end() - long(cut))});
  {
    // A damaged byte in the compressed data, the chunk's CRC made to match: only the stream's
    // own check sum (or the inflater) can tell.
    Made m = Rgb8(4);
    m.editStream = [](std::vector<uint8_t> &s) { s[s.size() / 2] ^= 0x5A; };
    cases.push_back({"corrupt stream", FileBytes(Write(m, "corrupt.png"))});
  }
  {
    std::vector<uint8_t> badCrc = bytes;
    badCrc[bytes.size() - 12 - 4 - 3] ^= 1;  // inside the last IDAT's data
    cases.push_back({"bad chunk CRC", badCrc});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = TempDir() + "/damaged.png";
    PutFileBytes(path, c.file);
    Read r = ReadWith(true, path, "");
    EXPECT_NE(r.rc, GBM_ERR_OK);
    EXPECT_FALSE(r.fast);
    // With errok libpng decides what a damaged file still gives; the fast reader changes nothing.
    ExpectSameAsLibpng(path, "errok");
  }
}

}  // namespace
