// Reads through the decoder processes: the same verdicts and pixels as reading in this process,
// for every hostile file, fuzz seed and suite image; a decoder that tries what its filter
// forbids, crashes, loops, allocates past the rule or lies is ended and the read fails, with the
// cause in the trace, and the next read works.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gbm.h"
#include "gbm_frames.h"
#include "hostile_files.h"
#include "pixels.h"
#include "sandbox/sandbox.h"
#include "services.h"

namespace {

std::mutex traceMutex;
std::vector<std::string> traceLines;

// The codec's trace, which the viewer's host would write to its trace file.
void KeepTraceLine(const char *kind, const char *details) {
  std::lock_guard<std::mutex> lock(traceMutex);
  traceLines.push_back(std::string(kind) + " " + details);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string TraceText() {
  std::lock_guard<std::mutex> lock(traceMutex);
  std::string all;
  for (const std::string &line : traceLines) all += line + "\n";
  return all;
}

void ClearTrace() {
  std::lock_guard<std::mutex> lock(traceMutex);
  traceLines.clear();
}

// What one whole read ends with: each call's code, the reason of the first that failed, and the
// pixels.
struct Outcome {
  GBM_ERR header = -1, palette = -1, data = -1, metadata = -1;
  std::string reason;
  std::vector<uint8_t> exif;
  int srgb = -1;
  int w = 0, h = 0, bpp = 0;
  std::vector<uint8_t> colours, pixels;
  bool operator==(const Outcome &o) const {
    return header == o.header && palette == o.palette && data == o.data && w == o.w && h == o.h && bpp == o.bpp &&
           colours == o.colours && pixels == o.pixels && metadata == o.metadata && exif == o.exif && srgb == o.srgb &&
           reason == o.reason;
  }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
  return os << "header " << o.header << " palette " << o.palette << " data " << o.data << " " << o.w << "x" << o.h
            << "x" << o.bpp << " metadata " << o.metadata << " exif " << o.exif.size() << " srgb " << o.srgb << " reason \""
            << o.reason << "\"";
}

template <typename Header, typename Palette, typename Data, typename Metadata>
Outcome Read(const std::string &path, const std::string &options, Header header, Palette palette, Data data,
             Metadata metadata, const char *(*reason)(GBM_ERR)) {
  Outcome o;
  auto noted = [&](GBM_ERR rc) {
    if (rc != GBM_ERR_OK && o.reason.empty()) o.reason = reason(rc);
    codec::ClearReason();
    return rc;
  };
  codec::ClearReason();
  int ft = -1;
  if (gbm_guess_filetype(path.c_str(), &ft) != GBM_ERR_OK) return o;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return o;
  GbmImageHeader h;
  o.header = noted(header(path.c_str(), fd, ft, &h, options.c_str()));
  if (o.header == GBM_ERR_OK) {
    o.w = h.w, o.h = h.h, o.bpp = h.bpp;
    GbmPaletteEntry colours[256] = {};
    o.palette = noted(palette(fd, ft, &h, colours));
    if (o.palette == GBM_ERR_OK && h.bpp < 24)
      o.colours.assign(reinterpret_cast<uint8_t *>(colours), reinterpret_cast<uint8_t *>(colours + (1 << h.bpp)));
    // The picture sizes the viewer would read (the hostile ones ask for gigabytes).
    size_t bytes = codec::Stride(h.w, h.bpp) * size_t(h.h);
    if (o.palette == GBM_ERR_OK && bytes <= (size_t(256) << 20)) {
      o.pixels.assign(bytes, 0xA5);
      o.data = noted(data(fd, ft, &h, o.pixels.data()));
      if (o.data != GBM_ERR_OK) o.pixels.clear();
    }
  }
  auto found = std::make_unique<GbmMetadata>();
  o.metadata = metadata(fd, ft, options.c_str(), found.get());
  if (o.metadata == GBM_ERR_OK) {
    o.exif.assign(found->exif, found->exif + std::min<size_t>(found->exif_size, GBM_MAX_EXIF));
    o.srgb = found->srgb;
  }
  close(fd);
  return o;
}

Outcome InProcess(const std::string &path, const std::string &options = "") {
  return Read(path, options, codec::ReadHeaderHere, codec::ReadPaletteHere, codec::ReadDataHere,
              codec::ReadMetadataHere, codec::ReasonFor);
}

Outcome Sandboxed(const std::string &path, const std::string &options = "") {
  return Read(path, options, gbm_read_header, gbm_read_palette, gbm_read_data, gbm_read_metadata,
              [](GBM_ERR) { return gbm_err_reason(); });
}

class Sandbox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GbmServices services{};
    services.trace = KeepTraceLine;
    gbm_set_services(&services);
    gbm_init();
  }
  void SetUp() override {
    ASSERT_TRUE(codec::sandbox::Serves()) << TraceText();
    char pattern[] = "/tmp/vimora-sandbox-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ClearTrace();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  std::string dir_;
};

std::vector<std::string> FilesUnder(const std::string &dir) {
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        for (std::string &f : FilesUnder(path)) files.push_back(std::move(f));
      } else if (S_ISREG(st.st_mode)) {
        files.push_back(path);
      }
    }
    closedir(d);
  }
  return files;
}

std::vector<uint8_t> SmallBmp() {
  // 2 x 2, 24 bits: blue, green / red, white.
  std::vector<uint8_t> f = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  f.resize(54, 0);
  const uint8_t rows[16] = {0, 0, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  f.insert(f.end(), rows, rows + 16);
  return f;
}

TEST_F(Sandbox, EveryHostileFileEndsAsItDoesInProcess) {
  for (const hostile::File &file : hostile::All()) {
    std::string path = Write(file.name, file.bytes);
    EXPECT_EQ(Sandboxed(path, file.options), InProcess(path, file.options)) << file.name << " " << file.options;
  }
}

TEST_F(Sandbox, EverySuiteImageAndFuzzInputReadsAsItDoesInProcess) {
  std::vector<std::string> files = FilesUnder(VIMORA_TESTDATA);
  for (const char *inputs : {"/../../fuzz/seeds", "/../../fuzz/regressions"})
    for (std::string &f : FilesUnder(std::string(CODEC_TEST_DIR) + inputs)) files.push_back(std::move(f));
  size_t read = 0;
  for (const std::string &path : files) {
    int ft;
    if (gbm_guess_filetype(path.c_str(), &ft) != GBM_ERR_OK) continue;
    ++read;
    ClearTrace();
    const Outcome here = InProcess(path);
    Outcome there = Sandboxed(path);
    if (kSanitized && !(there == here)) {
      // Twice in CI under AddressSanitizer a decoder ended on a small file that reads at once
      // otherwise; the decoder names what it was refused on standard error. Said, then read again.
      std::fprintf(stderr, "note: %s read as %d through the decoder at first:\n%s", path.c_str(), there.header,
                   TraceText().c_str());
      there = Sandboxed(path);
    }
    EXPECT_EQ(there, here) << path << "\n" << TraceText();
  }
  EXPECT_GT(read, 500u);
}

// Animations play in a decoder of their own: frame for frame what the player here composes.
// Counts the file in *played when it opens for playing.
void ExpectPlaysAsInProcess(const std::string &path, size_t *played) {
  int a = open(path.c_str(), O_RDONLY | O_CLOEXEC), b = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(a >= 0 && b >= 0);
  codec::LocalFrames *here = codec::LocalFramesOpen(a);
  GbmFrames *there = gbm_frames_open(b);
  ASSERT_EQ(here != nullptr, there != nullptr) << path;
  if (here != nullptr) {
    ++*played;
    ASSERT_EQ(codec::LocalFramesWidth(here), gbm_frames_width(there)) << path;
    ASSERT_EQ(codec::LocalFramesHeight(here), gbm_frames_height(there)) << path;
    EXPECT_EQ(codec::LocalFramesLoops(here), gbm_frames_loops(there)) << path;
    const size_t bytes = size_t(gbm_frames_width(there)) * size_t(gbm_frames_height(there)) * 4;
    for (int frame = 0; frame < 24; ++frame) {
      const uint8_t *p1 = nullptr, *p2 = nullptr;
      int d1 = -1, d2 = -1;
      int r1 = codec::LocalFramesNext(here, &p1, &d1), r2 = gbm_frames_next(there, &p2, &d2);
      ASSERT_EQ(r1, r2) << path << " frame " << frame;
      EXPECT_EQ(d1, d2) << path << " frame " << frame;
      if (r1 == 1) {
        EXPECT_EQ(0, std::memcmp(p1, p2, bytes)) << path << " frame " << frame;
      }
      if (r1 < 0) break;
    }
    codec::LocalFramesClose(here);
    gbm_frames_close(there);
  }
  close(a);
  close(b);
}

TEST_F(Sandbox, EveryAnimationOfTheGifSuitePlaysAsItDoesInProcess) {
  size_t played = 0;
  for (const std::string &path : FilesUnder(std::string(VIMORA_TESTDATA) + "/gifsuite")) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".gif") != 0) continue;
    ExpectPlaysAsInProcess(path, &played);
  }
  EXPECT_GE(played, 10u);
  EXPECT_EQ(TraceText().find("decoder failed"), std::string::npos) << TraceText();
}

// WebP's player needs libwebp's animation decoder loaded before the decoder is confined.
TEST_F(Sandbox, WebpAndPngAnimationsPlayAsTheyDoInProcess) {
  size_t played = 0;
  std::vector<std::string> files = FilesUnder(std::string(CODEC_TEST_DIR) + "/../../fuzz/seeds/frames");
  hostile::AnimatedPngFile interlaced;
  interlaced.w = 13, interlaced.h = 9, interlaced.interlaced = true;
  interlaced.frames = {{0, 0, 13, 9, 255, 0, 0, 255}, {3, 2, 7, 5, 0, 0, 255, 100, 1, 10, 2, 1}, {1, 1, 2, 2, 0, 255, 0, 255}};
  files.push_back(Write("interlaced.png", hostile::AnimatedPng(interlaced)));
  for (const std::string &path : files) ExpectPlaysAsInProcess(path, &played);
  EXPECT_GE(played, 7u);
  EXPECT_EQ(TraceText().find("decoder failed"), std::string::npos) << TraceText();
}

TEST_F(Sandbox, ADecoderThatMisbehavesIsEndedAndTheReadFails) {
  struct Case {
    const char *option;
    const char *cause;  // in the trace; null: the decoder lives on, its call refused
    bool limited;       // needs the data limit, which sanitizer builds do without
  };
  const Case cases[] = {
      {"sandbox-test=open", nullptr, false},         {"sandbox-test=socket", "SIGSYS", false},
      {"sandbox-test=exec", "SIGSYS", false},
      // The sanitizers report a crash and end the process their own way.
      {"sandbox-test=crash", kSanitized ? "no answer" : "SIGSEGV", false},
      {"sandbox-test=loop", "", false},              {"sandbox-test=alloc", "", true},
      {"sandbox-test=lie", "answer refused", false},
  };
  std::string good = Write("good.bmp", SmallBmp());
  const Outcome expected = InProcess(good);
  ASSERT_EQ(expected.data, GBM_ERR_OK);
  // A short time limit, so that the loop ends soon; the other tests keep the default, which a
  // slow sanitizer build under load needs.
  setenv("VIMORA_SANDBOX_SECONDS", "3", 1);
  for (const Case &c : cases) {
    if (c.limited && kSanitized) continue;
    ClearTrace();
    Outcome bad = Sandboxed(good, c.option);
    EXPECT_NE(bad.header, GBM_ERR_OK) << c.option;
    if (std::strcmp(c.option, "sandbox-test=alloc") == 0) {
      EXPECT_EQ(bad.header, GBM_ERR_MEM) << "the data limit stops the allocation";
    } else {
      EXPECT_EQ(bad.header, GBM_ERR_READ) << c.option;
      if (c.cause != nullptr) {
        EXPECT_NE(TraceText().find("decoder failed"), std::string::npos) << c.option << ": " << TraceText();
        EXPECT_NE(TraceText().find(c.cause), std::string::npos) << c.option << ": " << TraceText();
      }
    }
    // Every decoder reads one picture: the next read gets a fresh one and works.
    EXPECT_EQ(Sandboxed(good), expected) << "after " << c.option;
  }
  unsetenv("VIMORA_SANDBOX_SECONDS");
}

TEST_F(Sandbox, TheFileIsGivenReadOnlyAndItsPositionIsTheViewers) {
  std::string good = Write("good.bmp", SmallBmp());
  int fd = open(good.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
  int ft;
  ASSERT_EQ(gbm_guess_filetype(good.c_str(), &ft), GBM_ERR_OK);
  GbmImageHeader h;
  EXPECT_EQ(gbm_read_header(good.c_str(), fd, ft, &h, ""), GBM_ERR_OK);
  std::vector<uint8_t> pixels(codec::Stride(h.w, h.bpp) * size_t(h.h));
  EXPECT_EQ(gbm_read_data(fd, ft, &h, pixels.data()), GBM_ERR_OK);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
  close(fd);
}

TEST_F(Sandbox, ReadsOnSeveralThreadsAtOnceEachGetTheirOwnPicture) {
  std::vector<std::string> files;
  for (const std::string &f : FilesUnder(std::string(VIMORA_TESTDATA) + "/pngsuite"))
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".png") == 0 && f.find("/x") == std::string::npos) files.push_back(f);
  ASSERT_GT(files.size(), 40u);
  files.resize(40);
  std::vector<Outcome> expected;
  for (const std::string &f : files) expected.push_back(InProcess(f));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = size_t(t); i < files.size(); i += 4)
        if (!(Sandboxed(files[i]) == expected[i])) ++mismatches[size_t(t)];
    });
  for (std::thread &t : threads) t.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
