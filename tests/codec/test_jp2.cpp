/*
 * Checks the JPEG 2000 reader against pictures whose pixels are known from elsewhere:
 * ImageMagick's decoding of the same file, or formulas worked out here. Files come either from
 * ImageMagick's convert, where tests skip if it is absent, or from libopenjp2's encoder with the
 * colour box patched afterwards. Further tests alter valid files to see that cut data and
 * excessive tile counts end with the right code. The last one counts threads in /proc while a
 * large picture decodes with the process held to two processors.
 */
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "support_readers.h"

using namespace codectest;

namespace {

// The convert text goes between source and target on the command line; the tolerance is handed to
// ExpectReadsLike and is 1 where 16-bit or alpha rounding may differ.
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
  // Three quarters of the file keeps the headers at its front and loses the end of the compressed
  // data, so the reader gets as far as decoding before it runs short.
  bytes.resize(bytes.size() * 3 / 4);
  PutFileBytes(cut, bytes);
  Image back;
  EXPECT_EQ(ReadImage(cut, &back), GBM_ERR_READ);
  EXPECT_EQ(ReadImage(cut, &back, "errok"), GBM_ERR_OK);
  EXPECT_EQ(ReadImage(TempDir() + "/not.jp2", &back), GBM_ERR_READ);  // no such file
  // 64 equal bytes carry no JPEG 2000 signature, so this is a wrong type and not a read error,
  // unlike the missing file above.
  PutFileBytes(cut, std::vector<uint8_t>(64, 0x42));
  EXPECT_EQ(ReadImage(cut, &back), GBM_ERR_BAD_MAGIC);
}

// A header claiming a tile per pel would have libopenjp2 set up each tile before any data.
TEST(Jp2Read, AHeaderClaimingTensOfThousandsOfTilesIsRefused) {
  if (!MagickAvailable()) GTEST_SKIP() << "needs ImageMagick with JPEG 2000";
  const std::string path = TempDir() + "/tiles.j2k";
  ASSERT_TRUE(Shell("convert '" + SourcePng(Picture(200, 120), "jp2_tiles.png") + "' '" + path + "'"));
  std::vector<uint8_t> bytes = FileBytes(path);
  // The offsets below assume a bare codestream: SOC at byte 0, SIZ at 2, tile width at 24, tile
  // height at 28. 42 bytes reach through the component count.
  ASSERT_GT(bytes.size(), 42u);
  ASSERT_EQ(bytes[3], 0x51);  // SIZ follows SOC
  Image back;
  // The untouched file must read first, so that the later refusal can only come from the tile
  // size.
  ASSERT_EQ(ReadImage(path, &back), GBM_ERR_OK);
  // The values are big-endian, so the 1 goes in the fourth byte. A picture of 200 x 120 then
  // claims 24000 tiles.
  for (int at : {24, 28}) bytes[at] = bytes[at + 1] = bytes[at + 2] = 0, bytes[at + 3] = 1;  // 1 x 1 tiles
  PutFileBytes(path, bytes);
  EXPECT_EQ(ReadImage(path, &back), GBM_ERR_NOT_SUPP);
  // The errok option forgives truncated data, not a header that asks for too much.
  EXPECT_EQ(ReadImage(path, &back, "errok"), GBM_ERR_NOT_SUPP);
}

// A lossless JP2 of 8-bit planes, w x h, whose colour box names the enumerated colour space
// `enumcs` (libopenjp2 itself writes none for CMYK or e-sYCC). Empty when encoding failed.
std::string EncodeJp2(const std::string &name, int w, int h, const std::vector<std::vector<uint8_t>> &planes,
                      uint32_t enumcs) {
  std::vector<opj_image_cmptparm_t> parms(planes.size());
  for (opj_image_cmptparm_t &p : parms) {
    std::memset(&p, 0, sizeof p);
    // A step of 1 both ways gives every plane the full resolution, so sample i of each belongs to
    // pixel i.
    p.dx = p.dy = 1, p.w = OPJ_UINT32(w), p.h = OPJ_UINT32(h), p.prec = 8, p.sgnd = 0;
  }
  opj_image_t *image = opj_image_create(OPJ_UINT32(planes.size()), parms.data(), OPJ_CLRSPC_SRGB);
  if (!image) return "";
  image->x1 = OPJ_UINT32(w), image->y1 = OPJ_UINT32(h);
  for (size_t c = 0; c < planes.size(); ++c)
    for (size_t i = 0; i < planes[c].size(); ++i) image->comps[c].data[i] = planes[c][i];
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.numresolution = 3;
  // No transform across components: the planes are stored as given, which matters because they are
  // not red, green and blue.
  params.tcp_mct = 0;
  const std::string path = TempDir() + "/" + name;
  opj_codec_t *codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_stream_t *stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  // The chain stops at the first step that fails, and the clean-up below copes with whatever was
  // created by then.
  bool ok = codec && stream && opj_setup_encoder(codec, &params, image) && opj_start_compress(codec, image, stream) &&
            opj_encode(codec, stream) && opj_end_compress(codec, stream);
  // Destroying the stream closes the file; this must come before the bytes are read back for
  // patching.
  if (stream) opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!ok) return "";
  std::vector<uint8_t> bytes = FileBytes(path);
  const uint8_t colr[] = {'c', 'o', 'l', 'r'};
  auto at = std::search(bytes.begin(), bytes.end(), colr, colr + 4);
  // From the "c" of "colr" the box holds four letters, method, precedence, approximation and a
  // four-byte colour space, 11 bytes in all.
  if (at == bytes.end() || bytes.end() - at < 11) return "";
  at[4] = 1;  // method: enumerated
  // Big-endian at offset 7: CMYK, 12, becomes 0, 0, 0, 12.
  for (int i = 0; i < 4; ++i) at[7 + i] = uint8_t(enumcs >> (24 - 8 * i));
  PutFileBytes(path, bytes);
  return path;
}

TEST(Jp2Read, ColourSpacesTheHeaderNamesBecomeRgb) {
  const int w = 40, h = 24;
  auto plane = [&](const std::function<uint8_t(int, int)> &f) {
    std::vector<uint8_t> p;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.push_back(f(x, y));
    return p;
  };
  // The ramps stay within a byte, at most 39 * 6 = 234 and 23 * 10 = 230, while the product wraps.
  // The fourth plane is 0 towards the top left, so both unblackened and blackened pixels occur.
  const std::vector<uint8_t> a = plane([](int x, int) { return uint8_t(x * 6); }),
                             b = plane([](int, int y) { return uint8_t(y * 10); }),
                             c = plane([](int x, int y) { return uint8_t((x * y) & 255); }),
                             d = plane([](int x, int y) { return uint8_t(x + y < 30 ? 0 : 200 - 2 * x); }),
                             opaque(size_t(w) * h, 255);
  auto clamp = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
  // What pixel i should show, red, green, blue.
  auto cmyk = [&](size_t i, int ch) {
    // Each ink takes away its own colour and black dims all three. At x = 20, y = 10 the first ink
    // is 120 and black is 160, so red is 135 * 95 / 255, rounded to 50.
    const uint8_t *ink[3] = {a.data(), b.data(), c.data()};
    return clamp((255.0 - ink[ch][i]) * (255.0 - d[i]) / 255);
  };
  auto ycc = [&](size_t i, int ch) {
    // The colour differences are centred on 128. At pixel 0 all three samples are 0, red comes to
    // -179, and the clamp brings it to 0.
    const double y = a[i], cb = b[i] - 128.0, cr = c[i] - 128.0;
    return clamp(ch == 0 ? y + 1.402 * cr : ch == 1 ? y - 0.344136 * cb - 0.714136 * cr : y + 1.772 * cb);
  };
  // Only the first plane counts when the header says grey, though the file has three.
  auto grey = [&](size_t i, int) { return int(a[i]); };
  struct Case {
    const char *name;
    uint32_t enumcs;  // 12 CMYK, 17 grey, 24 e-sYCC
    std::vector<std::vector<uint8_t>> planes;
    int bpp;
    std::function<int(size_t, int)> expected;
  } cases[] = {
      {"cmyk.jp2", 12, {a, b, c, d}, 24, cmyk},
      {"cmyk-alpha.jp2", 12, {a, b, c, d, opaque}, 24, cmyk},
      {"esycc.jp2", 24, {a, b, c}, 24, ycc},
      {"grey-three.jp2", 17, {a, b, c}, 8, grey},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = EncodeJp2(k.name, w, h, k.planes, k.enumcs);
    ASSERT_FALSE(path.empty());
    Image im;
    ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
    ASSERT_EQ(im.bpp, k.bpp);
    const Rgb rgb = ToRgb(im);
    int worst = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i)
      for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(rgb.pixels[i * 3 + size_t(ch)] - k.expected(i, ch)));
    // One step is left for rounding in the reader's own arithmetic.
    EXPECT_LE(worst, 1);
  }
}

// Threads of this process now, from /proc.
int ThreadCount() {
  // The line reads "Threads:" and a number; atoi skips the blank between. 0 means the count could
  // not be found.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

TEST(Jp2Read, DecodingThreadsFollowTheProcessorsTheProcessMayRunOn) {
  // Held to two processors (as taskset -c 0,1 holds a process), a photo-sized decode starts
  // two threads of libopenjp2's, not one per processor of the machine.
  cpu_set_t all, two;
  // The original mask is kept so that it can be put back after the decode.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 4) GTEST_SKIP() << "needs four processors to tell two from all";
  CPU_ZERO(&two);
  for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++n;
  const int w = 1600, h = 1200;
  std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(size_t(w) * h));
  for (size_t i = 0; i < planes[0].size(); ++i)
    planes[0][i] = uint8_t(i), planes[1][i] = uint8_t(i / w), planes[2][i] = uint8_t(i * 7 / 5);
  const std::string path = EncodeJp2("photo.jp2", w, h, planes, 16);
  ASSERT_FALSE(path.empty());
  // Threads started from here on inherit this mask; the encoding above still ran on all
  // processors.
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  std::thread watcher([&] {
    while (!done) most = std::max(most.load(), ThreadCount());
  });
  while (most.load() == 0) std::this_thread::yield();
  // The wait above ends once the watcher has sampled at least once, so it is itself in this count.
  const int before = most.load();  // this thread and the watcher
  Image im;
  GBM_ERR rc = ReadImage(path, &im);
  done = true;
  watcher.join();
  // Watcher and mask are dealt with before the assertions: a failing ASSERT returns at once, which
  // would leave later tests on two processors, and destroying an unjoined thread ends the program.
  sched_setaffinity(0, sizeof all, &all);
  ASSERT_EQ(rc, GBM_ERR_OK);
  std::printf("threads during the decode on two processors: %d besides the test's %d\n", most.load() - before, before);
  EXPECT_LE(most.load() - before, 2);
}

}  // namespace
