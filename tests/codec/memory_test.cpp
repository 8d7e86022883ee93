// The read rule: on top of the caller's pixel buffer a read allocates less than twice that
// buffer plus 64 MiB, measured by an allocator hook over the hostile files and the suites.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "alloc_meter.h"
#include "frame_players.h"
#include "hostile_files.h"
#include "read_budget.h"
#include "support_codec.h"
#include "support_magick.h"

using namespace codectest;

namespace {

// Larger buffers are not read here: the test itself must stay within a few GiB.
constexpr uint64_t kMaxBuffer = uint64_t(512) << 20;

struct Measure {
  GBM_ERR rc = GBM_ERR_OK;
  uint64_t peak = 0;    // the read's own allocations at their highest
  uint64_t headerPeak = 0;  // of gbm_read_header alone, which runs before any free-memory check
  uint64_t budget = 0;  // what the rule allows
  uint64_t buffer = 0;
  bool skipped = false;  // the buffer was too large to read here
};

// Header, palette and data as a caller reads them; the caller's buffer is allocated outside
// the measured calls.
Measure Read(const std::string &path, const char *options) {
  Measure m;
  m.budget = codec::kReadSlack;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return m.rc = GBM_ERR_READ, m;
  int ft = TypeOf(path);
  GbmImageHeader header;
  GbmPaletteEntry palette[256];
  allocmeter::Start();
  m.rc = gbm_read_header(path.c_str(), fd, ft, &header, options);
  m.headerPeak = allocmeter::Stop();
  allocmeter::Start();
  if (m.rc == GBM_ERR_OK) m.rc = gbm_read_palette(fd, ft, &header, palette);
  m.peak = std::max(m.headerPeak, allocmeter::Stop());
  if (m.rc == GBM_ERR_OK) {
    m.buffer = codec::PixelBytes(header.w, header.h, header.bpp);
    m.budget = codec::ReadBudget(header.w, header.h, header.bpp);
    if (m.buffer > kMaxBuffer) {
      m.skipped = true;
    } else {
      std::vector<uint8_t> data(m.buffer);
      allocmeter::Start();
      m.rc = gbm_read_data(fd, ft, &header, data.data());
      uint64_t peak = allocmeter::Stop();
      if (peak > m.peak) m.peak = peak;
    }
  }
  close(fd);
  return m;
}

double MiB(uint64_t n) { return double(n) / double(1 << 20); }

}  // namespace

TEST(ReadMemory, HostileFilesStayWithinTheRule) {
  std::printf("%-40s %-8s %4s %10s %10s %10s %10s\n", "file", "options", "rc", "buffer MiB", "header MiB", "peak MiB",
              "budget MiB");
  for (const hostile::File &f : hostile::All()) {
    const std::string path = TempDir() + "/" + f.name;
    PutFileBytes(path, f.bytes);
    for (const std::string &options : {f.options, std::string(""), std::string("errok")}) {
      SCOPED_TRACE(f.name + " with \"" + options + "\"");
      Measure m = Read(path, options.c_str());
      ASSERT_FALSE(m.skipped);
      std::printf("%-40s %-8s %4d %10.1f %10.1f %10.1f %10.1f\n", f.name.c_str(), options.c_str(), m.rc,
                  MiB(m.buffer), MiB(m.headerPeak), MiB(m.peak), MiB(m.budget));
      EXPECT_LT(m.peak, m.budget);
      EXPECT_LT(m.headerPeak, codec::kReadSlack);
    }
    std::remove(path.c_str());
  }
}

TEST(ReadMemory, LargeLosslessPicturesWithAlphaStayWithinTheRule) {
  // libwebp holds 4 bytes a pel of its own for a lossless picture; a whole raster of ours
  // beside it broke the rule above about 32 megapixels.
  if (!PillowAvailable()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL";
  const std::string path = PillowAlphaWebp(8000, 8000);
  ASSERT_FALSE(path.empty());
  Measure m = Read(path, "");
  EXPECT_EQ(m.rc, GBM_ERR_OK);
  std::printf("8000 x 8000 lossless WebP with alpha: buffer %.1f MiB, peak %.1f MiB, budget %.1f MiB\n",
              MiB(m.buffer), MiB(m.peak), MiB(m.budget));
  EXPECT_LT(m.peak, m.budget);
  std::remove(path.c_str());
}

TEST(ReadMemory, SuiteFilesStayWithinTheRule) {
  std::vector<std::string> files;
  auto add = [&files](const std::string &dir, const std::string &suffix) {
    for (const std::string &f : ListDir(Testdata(dir), suffix)) files.push_back(Testdata(dir + "/" + f));
  };
  add("pngsuite", ".png");
  for (const char *d : {"bmpsuite/g", "bmpsuite/b", "bmpsuite/q", "bmpsuite/x"}) add(d, ".bmp");
  add("gifsuite", ".gif");
  add("tiff/images", "");
  add("tiff/libtiffpic", "");
  for (const std::string &d : ListDir(Testdata("tiff/fuzz_images"), "")) add("tiff/fuzz_images/" + d, "");
  ASSERT_GT(files.size(), 500u);
  size_t read = 0, skipped = 0;
  double worst = 0;
  std::string worstFile;
  for (const std::string &path : files) {
    if (TypeOf(path) < 0) continue;
    for (const char *options : {"", "errok", "index=1"}) {
      SCOPED_TRACE(path + " with \"" + options + "\"");
      Measure m = Read(path, options);
      EXPECT_LT(m.peak, m.budget);
      EXPECT_LT(m.headerPeak, codec::kReadSlack);
      if (m.skipped) {
        ++skipped;
        continue;
      }
      ++read;
      double share = double(m.peak) / double(m.budget);
      if (share > worst) worst = share, worstFile = path + " (" + options + ")";
    }
  }
  std::printf("suites: %zu reads measured, %zu with buffers over %.0f MiB not read; the highest took %.1f %% of "
              "its budget: %s\n",
              read, skipped, MiB(kMaxBuffer), worst * 100, worstFile.c_str());
}

TEST(ReadMemory, JpegMarkersTheReaderDoesNotUseAreNotHeld) {
  // 78 MB of XMP and profile-chunk markers around a 40 x 24 picture: memory follows the
  // picture, not the file (libjpeg's marker saving held each one whole).
  const std::string path = TempDir() + "/markers.jpg";
  PutFileBytes(path, hostile::JpegWithMarkers(600));
  const auto start = std::chrono::steady_clock::now();
  Measure m = Read(path, "");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(m.rc, GBM_ERR_OK);
  std::printf("40 x 24 JPEG in 78 MB of markers: header %.1f MiB, peak %.1f MiB, %.2f s\n", MiB(m.headerPeak),
              MiB(m.peak), seconds);
  EXPECT_LT(m.peak, uint64_t(4) << 20);
  std::remove(path.c_str());
}

TEST(ReadMemory, HeifGridsWithAlphaOrDeepSamplesStayWithinTheRuleOrAreRefused) {
  struct Case {
    const char *name;
    hostile::HeifGrid grid;
  };
  const Case cases[] = {
      {"grid-8bit.avif", {6000, 6000, 3, 3, false, false}},
      {"grid-alpha.avif", {6000, 6000, 3, 3, true, false}},
      {"grid-10bit.heic", {6000, 6000, 3, 3, false, true}},
      {"grid-10bit-alpha.heic", {6000, 6000, 3, 3, true, true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempDir() + "/" + c.name;
    PutFileBytes(path, hostile::HeifGridFile(c.grid));
    Measure m = Read(path, "");
    std::printf("%-24s rc %d: buffer %.1f MiB, peak %.1f MiB, budget %.1f MiB\n", c.name, m.rc, MiB(m.buffer),
                MiB(m.peak), MiB(m.budget));
    EXPECT_TRUE(m.rc == GBM_ERR_OK || m.rc == GBM_ERR_MEM);
    EXPECT_LT(m.peak, m.budget);
    std::remove(path.c_str());
  }
}

TEST(ReadMemory, ASmallPictureInALargeFileHoldsWhatThePictureNeedsNotTheFile) {
  for (const char *extension : {"webp", "avif", "jxl"}) {
    SCOPED_TRACE(extension);
    const std::string path = TempDir() + "/padded." + extension;
    PutFileBytes(path, hostile::PaddedPicture(extension, size_t(100) << 20));
    Measure m = Read(path, "");
    std::printf("40 x 24 %s in a 100 MB file: peak %.1f MiB, budget %.1f MiB\n", extension, MiB(m.peak), MiB(m.budget));
    EXPECT_EQ(m.rc, GBM_ERR_OK);
    EXPECT_LT(m.peak, uint64_t(8) << 20);
    std::remove(path.c_str());
  }
}

TEST(ReadMemory, LargeJpegXlPicturesStayWithinTheRuleOrAreRefused) {
  if (!CjxlAvailable() || !MagickAvailable()) GTEST_SKIP() << "needs cjxl and ImageMagick";
  const std::string source = TempDir() + "/jxl_large.png";
  ASSERT_TRUE(Shell("convert -size 4000x3000 gradient:green-yellow -depth 8 '" +
                    source + "'"));
  const std::string alpha = TempDir() + "/jxl_large_alpha.png";
  ASSERT_TRUE(Shell("convert '" + source + "' -alpha set -channel A -evaluate set 50% +channel '" + alpha + "'"));
  struct Case {
    const char *name, *cjxl;
    bool withAlpha;
  };
  const Case cases[] = {{"large_lossy.jxl", "-d 1 -e 3", false},
                        {"large_lossless.jxl", "-d 0 -e 1", false},
                        {"large_alpha.jxl", "-d 1 -e 3", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempDir() + "/" + c.name;
    ASSERT_TRUE(Shell("cjxl '" + (c.withAlpha ? alpha : source) + "' '" + path + "' " + c.cjxl + " >/dev/null 2>&1"));
    Measure m = Read(path, "");
    std::printf("4000 x 3000 %s: rc %d, peak %.1f MiB, budget %.1f MiB\n", c.name, m.rc, MiB(m.peak), MiB(m.budget));
    EXPECT_TRUE(m.rc == GBM_ERR_OK || m.rc == GBM_ERR_MEM);
    EXPECT_LT(m.peak, m.budget);
    std::remove(path.c_str());
  }
  std::remove(source.c_str());
  std::remove(alpha.c_str());
}

// A photo-sized picture coded as one image (no grid) is read within the rule: no tile beside
// a canvas, and dav1d holds one frame, not as many as it has threads for (265 MiB before).
TEST(ReadMemory, APhotoSizedAvifIsReadWithinTheRule) {
  const std::string path = TempDir() + "/photo_sized.avif";
  Image picture;
  picture.w = 6000, picture.h = 4000, picture.bpp = 24;
  picture.data.assign(codec::Stride(picture.w, 24) * size_t(picture.h), 0);
  for (size_t i = 0; i < picture.data.size(); ++i) picture.data[i] = uint8_t(i / 3 % 6000 * 255 / 6000);
  ASSERT_EQ(WriteImage(path, picture, "quality=60"), GBM_ERR_OK);
  Measure m = Read(path, "");
  std::printf("6000 x 4000 AVIF: rc %d, peak %.1f MiB, budget %.1f MiB\n", m.rc, MiB(m.peak), MiB(m.budget));
  EXPECT_EQ(m.rc, GBM_ERR_OK);
  EXPECT_LT(m.peak, m.budget);
  std::remove(path.c_str());
}

// Playing an animation holds a canvas or a few, never its frames: 60 full frames of distinct
// colours, played through twice.
TEST(FrameMemory, PlayingHoldsAFewCanvasesNeverEveryFrame) {
  const int w = 120, h = 100, n = 60;
  const uint64_t canvas = uint64_t(w) * h * 4;
  hostile::AnimatedPngFile png;
  png.w = w, png.h = h;
  std::vector<hostile::AnimationFrame> webp;
  for (int i = 0; i < n; ++i) {
    const uint8_t r = uint8_t(i * 4), g = uint8_t(255 - i * 4);
    png.frames.push_back({0, 0, w, h, r, g, 0, uint8_t(i % 2 ? 255 : 100), 1, 10, i % 3, i % 2});
    webp.push_back({0, 0, w, h, r, g, 0});
  }
  const std::string dir = TempDir();
  PutFileBytes(dir + "/many.png", hostile::AnimatedPng(png));
  PutFileBytes(dir + "/many.webp", hostile::AnimatedWebp(webp, w, h));
  for (const char *name : {"many.png", "many.webp"}) {
    SCOPED_TRACE(name);
    int fd = open((dir + "/" + name).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    allocmeter::Start();
    int frames = 0;
    {
      std::unique_ptr<codec::FramePlayer> player =
          name[5] == 'p' ? codec::OpenPngFrames(fd) : codec::OpenWebpFrames(fd);
      for (int play = 0; player && play < 2; ++play) {
        const uint8_t *rgba = nullptr;
        int delay = 0;
        while (player->Next(&rgba, &delay) == 1) ++frames;
        player->Restart();
      }
    }
    const uint64_t peak = allocmeter::Stop();
    close(fd);
    EXPECT_EQ(frames, 2 * n);
    std::printf("%s: peak %.2f canvases while playing %d frames\n", name, double(peak) / double(canvas), frames);
    // The canvas, the handed-out copy, a disposal copy and one decoded frame, and the libraries'
    // own state; all the frames would be 60 canvases.
    EXPECT_LE(peak, 6 * canvas + (uint64_t(256) << 10)) << double(peak) / double(canvas) << " canvases";
  }
}
