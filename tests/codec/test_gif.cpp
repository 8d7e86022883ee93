#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "gbm_frames.h"
#include "gif_writer.h"
#include "support_codec.h"

using namespace codectest;

namespace {

int Gif() { return TypeOf("x.gif"); }

// One suite test: its .conf sections as key -> value.
using Conf = std::map<std::string, std::map<std::string, std::string>>;

// Keys that come before any section header land under the empty section name, and a repeated key
// keeps its last value. A file that cannot be opened gives an empty Conf.
Conf ReadConf(const std::string &path) {
  Conf conf;
  std::ifstream f(path);
  std::string line, section;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // "[frame0]" has its bracket at 7, so six characters from position 1 give "frame0".
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    // The first " = " splits the line, so a value may contain another one. "width = 40" splits at
    // 5 and its value starts at 8.
    size_t eq = line.find(" = ");
    if (eq == std::string::npos) {
      // A key with nothing after its equals sign is kept with an empty value, so count() still
      // finds it; other lines without a separator are dropped.
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, " =") == 0) conf[section][line.substr(0, line.size() - 2)] = "";
      continue;
    }
    conf[section][line.substr(0, eq)] = line.substr(eq + 3);
  }
  return conf;
}

// The expected frame composited over `background` (the suite gives R,G,B,A).
Rgb Composite(const std::vector<uint8_t> &rgba, int w, int h, const uint8_t background[3]) {
  Rgb out;
  out.w = w;
  out.h = h;
  out.pixels.resize(size_t(w) * size_t(h) * 3);
  // Stops at the end of whichever is shorter, so a short .rgba file leaves the remaining pixels
  // black instead of being read past its end.
  for (size_t i = 0; i < size_t(w) * size_t(h) && 4 * i + 3 < rgba.size(); ++i) {
    unsigned a = rgba[4 * i + 3];
    // Adding 127 before dividing by 255 rounds to the nearest value. For 200 at alpha 128 over
    // 255: 25600 + 32385 + 127 = 58112, which gives 227.
    for (int c = 0; c < 3; ++c)
      out.pixels[3 * i + size_t(c)] = uint8_t((rgba[4 * i + size_t(c)] * a + background[c] * (255 - a) + 127) / 255);
  }
  return out;
}

// The frame a .conf section names, from its .rgba file or (through Pillow, over black) its .png.
Rgb Expected(const std::map<std::string, std::string> &frame, int w, int h, const uint8_t background[3]) {
  const std::string dir = Testdata("gifsuite/");
  if (frame.count("pixels")) return Composite(FileBytes(dir + frame.at("pixels")), w, h, background);
  if (frame.count("image") && PillowAvailable()) return PillowDecode({dir + frame.at("image")})[0];
  // Reached when the section names no picture, or names a .png while Pillow is unavailable; the
  // result has no pixels.
  return Rgb{};
}

// Strips leading spaces and drops empty items: "frame0, frame1," gives two names, and an empty
// list gives none.
std::vector<std::string> Split(const std::string &list) {
  std::vector<std::string> out;
  std::stringstream s(list);
  std::string item;
  while (std::getline(s, item, ',')) {
    while (!item.empty() && item[0] == ' ') item.erase(0, 1);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Where the library departs from a .conf, with Pillow and ImageMagick (expect.tsv): files
// without any decodable image are refused, and an image after a plain-text extension is shown.
const std::map<std::string, bool> kDepartures = {
    {"no-data.gif", false},          // no image at all: nothing to show
    {"image-zero-width.gif", false}, // a zero-sized image whose data is missing
    {"image-zero-height.gif", false},
    {"image-zero-size.gif", false},
    {"plain-text.gif", true},        // a valid 40x8 image follows the extension
};

TEST(GifSuite, EveryFileMeetsItsConf) {
  static const uint8_t kBlack[3] = {0, 0, 0};
  int decoded = 0, rejected = 0, total = 0, frames = 0, departed = 0;
  for (const std::string &name : SuiteFiles("gifsuite", ".conf")) {
    Conf conf = ReadConf(Testdata("gifsuite/" + name));
    // The reference stays valid when conf[...] below inserts a missing section, since std::map
    // does not move its elements.
    const auto &config = conf["config"];
    const std::string input = config.at("input");
    SCOPED_TRACE(input);
    ++total;
    std::vector<std::string> frameNames = Split(config.count("frames") ? config.at("frames") : "");
    Image im;
    GBM_ERR rc = ReadImage(Testdata("gifsuite/" + input), &im, "", Gif());
    // Comes before the check for missing frames, because these files would otherwise be held to
    // the .conf they depart from. Success or refusal is compared here, not pixels.
    if (kDepartures.count(input)) {
      EXPECT_EQ(rc == GBM_ERR_OK, kDepartures.at(input));
      ++departed;
      continue;
    }
    if (frameNames.empty()) {
      EXPECT_NE(rc, GBM_ERR_OK) << "a file without frames must be rejected";
      rejected += rc != GBM_ERR_OK;
      continue;
    }
    ASSERT_EQ(rc, GBM_ERR_OK);
    int w = std::stoi(config.at("width")), h = std::stoi(config.at("height"));
    EXPECT_EQ(im.w, w);
    EXPECT_EQ(im.h, h);
    EXPECT_EQ(MaxDifference(ToRgb(im), Expected(conf[frameNames[0]], w, h, kBlack)), 0) << "frame 0";
    ++decoded;
    // Later frames through index=N, composed with their disposal.
    for (size_t n = 1; n < frameNames.size(); ++n) {
      Image later;
      std::string options = "index=" + std::to_string(n);
      ASSERT_EQ(ReadImage(Testdata("gifsuite/" + input), &later, options.c_str(), Gif()), GBM_ERR_OK) << options;
      EXPECT_EQ(MaxDifference(ToRgb(later), Expected(conf[frameNames[n]], w, h, kBlack)), 0) << options;
      ++frames;
    }
    Image past;
    // Frames count from 0, so the frame count itself is the first index past the end: with three
    // frames, index=3 must be a bad option.
    std::string options = "index=" + std::to_string(frameNames.size());
    EXPECT_EQ(ReadImage(Testdata("gifsuite/" + input), &past, options.c_str(), Gif()), GBM_ERR_BAD_OPTION);
  }
  std::printf("gifsuite: of %d files %d decode as their conf says and %d are rejected as it says, %d depart "
              "from it as the stock decoders do; %d later frames match\n",
              total, decoded, rejected, departed, frames);
}

TEST(GifSuite, BackgroundOptionFillsTransparentPixels) {
  static const uint8_t kWhite[3] = {255, 255, 255};
  Conf conf = ReadConf(Testdata("gifsuite/transparent.conf"));
  Image im;
  ASSERT_EQ(ReadImage(Testdata("gifsuite/transparent.gif"), &im, "background=FFFFFF"), GBM_ERR_OK);
  EXPECT_EQ(MaxDifference(ToRgb(im), Expected(conf["frame0"], im.w, im.h, kWhite)), 0);
}

TEST(GifTruncation, IsAnErrorUnlessErrok) {
  Image im;
  ASSERT_EQ(ReadImage(Testdata("gifsuite/large-codes.gif"), &im), GBM_ERR_OK);
  std::vector<uint8_t> bytes = FileBytes(Testdata("gifsuite/large-codes.gif"));
  // Half the file keeps the header and the start of the image data, enough for a partial picture.
  bytes.resize(bytes.size() / 2);
  const std::string path = TempDir() + "/cut.gif";
  PutFileBytes(path, bytes);
  Image cut;
  EXPECT_NE(ReadImage(path, &cut), GBM_ERR_OK);
  ASSERT_EQ(ReadImage(path, &cut, "errok"), GBM_ERR_OK);
  EXPECT_EQ(cut.w, im.w);
  // The top rows decoded; the bottom rows stay at the background.
  Rgb a = ToRgb(im), b = ToRgb(cut);
  // Compares the first row, 3 * im.w bytes, which must have been decoded before the cut.
  EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.begin() + 3 * im.w, b.pixels.begin()));
  std::remove(path.c_str());
}

TEST(GifTruncation, CutAnywhereNeverFaults) {
  const std::string path = TempDir() + "/cuts.gif";
  for (const char *source : {"dispose-restore-previous.gif", "high-color.gif", "interlace.gif"}) {
    std::vector<uint8_t> bytes = FileBytes(Testdata(std::string("gifsuite/") + source));
    // Starts with an empty file and cuts at every 13th byte, never reaching the full length. The
    // step keeps the number of reads down while the cuts fall in different parts of the format.
    for (size_t n = 0; n < bytes.size(); n += 13) {
      PutFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
      for (const char *options : {"", "errok", "index=2,errok"}) {
        Image im;
        GBM_ERR rc = ReadImage(path, &im, options, Gif());
        // Either outcome is allowed, as a cut may fall after enough data; the result must be an
        // error code within this range, and the read must return.
        EXPECT_TRUE(rc >= GBM_ERR_OK && rc <= GBM_ERR_READ) << source << " cut at " << n;
      }
    }
  }
  std::remove(path.c_str());
}

// A 2 x 1 GIF with a black and white colour table whose one image holds the given LZW codes
// (each code's width as a decoder tracks it) at code size minSize.
std::vector<uint8_t> TwoPelGif(int minSize, const std::vector<int> &codes) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                              0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, uint8_t(minSize)};
  std::vector<uint8_t> data;
  uint32_t bits = 0;
  int have = 0, width = minSize + 1, next = (1 << minSize) + 2, last = -1;
  for (int code : codes) {
    bits |= uint32_t(code) << have;
    have += width;
    for (; have >= 8; have -= 8, bits >>= 8) data.push_back(uint8_t(bits));
    if (code == 1 << minSize) {
      width = minSize + 1, next = (1 << minSize) + 2, last = -1;
      continue;
    }
    if (last >= 0 && next < 4096) ++next;
    last = code;
    if (next >= (1 << width) && width < 12) ++width;
  }
  if (have > 0) data.push_back(uint8_t(bits));
  gif.push_back(uint8_t(data.size()));
  gif.insert(gif.end(), data.begin(), data.end());
  gif.insert(gif.end(), {0, 0x3B});
  return gif;
}

// Code sizes up to 11 read as well as the usual ones, and a code no string stands for, or a
// pel past the colour table (at any code size, where root codes go past 255 too), is an error.
TEST(GifCodes, RootCodesPastTheTableAndUnknownCodesAreErrors) {
  struct Case {
    const char *what;
    int minSize;
    std::vector<int> codes;
    GBM_ERR want;
  } cases[] = {
      {"white, black at code size 2", 2, {4, 1, 0, 5}, GBM_ERR_OK},
      {"white, black at code size 9", 9, {512, 1, 0, 513}, GBM_ERR_OK},
      {"white, black at code size 11", 11, {2048, 1, 0, 2049}, GBM_ERR_OK},
      {"a string made from the code before", 2, {4, 1, 6, 5}, GBM_ERR_OK},
      {"a code past the next string", 2, {4, 1, 7, 5}, GBM_ERR_READ},
      {"a root past the table", 9, {512, 300, 0, 513}, GBM_ERR_READ},
      {"a root past the table whose low byte is in it", 11, {2048, 257, 1, 2049}, GBM_ERR_READ},
      {"a code size past 11", 12, {4096, 1, 0, 4097}, GBM_ERR_READ},
  };
  const std::string path = TempDir() + "/codes.gif";
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PutFileBytes(path, TwoPelGif(k.minSize, k.codes));
    Image im;
    ASSERT_EQ(ReadImage(path, &im, "", Gif()), k.want);
    if (k.want != GBM_ERR_OK) continue;
    Rgb rgb = ToRgb(im);
    const bool same = k.codes[2] == 6;  // white, then white again
    EXPECT_EQ(rgb.pixels, std::vector<uint8_t>({255, 255, 255, uint8_t(same ? 255 : 0), uint8_t(same ? 255 : 0),
                                                uint8_t(same ? 255 : 0)}));
  }
  std::remove(path.c_str());
}

TEST(GifWrite, EveryBitCountRoundTrips) {
  // A width of 37 ends in the middle of a byte at 1 and 4 bits, and the 1x1 picture is the
  // smallest possible.
  for (int bpp : {1, 4, 8}) {
    ExpectRoundTrip(Pattern(37, 21, bpp), "pattern.gif");
    ExpectRoundTrip(Pattern(1, 1, bpp), "dot.gif");
  }
  // A width of 300 does not fit in one byte, so both bytes of GIF's 16-bit width field matter.
  ExpectRoundTrip(GreyPattern(300, 7, 8), "grey.gif");
}

// A GIF palette holds at most 256 colours, so the writer must refuse true colour instead of
// reducing it silently.
TEST(GifWrite, TwentyFourBitsIsNotOffered) {
  Image im = Pattern(4, 4, 24);
  EXPECT_EQ(WriteImage(TempDir() + "/deep.gif", im), GBM_ERR_NOT_SUPP);
}

}  // namespace

namespace {

// After the last frame of a play.
void ExpectPlayEnds(GbmFrames *frames) {
  const uint8_t *rgba = nullptr;
  int delay = 0;
  EXPECT_EQ(gbm_frames_next(frames, &rgba, &delay), 0) << "the end of the play";
}

// Playing frame by frame: every animated suite file gives its .conf frames (R, G, B, A as
// browsers compose them), in order, with their delays, then the end of the play and the
// first frame again.
TEST(GifFrames, PlayTheSuiteAnimationsAsTheirConfsSay) {
  int played = 0;
  for (const std::string &name : SuiteFiles("gifsuite", ".conf")) {
    Conf conf = ReadConf(Testdata("gifsuite/" + name));
    const auto &config = conf["config"];
    std::vector<std::string> frameNames = Split(config.count("frames") ? config.at("frames") : "");
    const std::string input = config.at("input");
    SCOPED_TRACE(input);
    int fd = ::open(Testdata("gifsuite/" + input).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    GbmFrames *frames = gbm_frames_open(fd);
    if (frameNames.size() < 2 || kDepartures.count(input)) {
      gbm_frames_close(frames);
      ::close(fd);
      continue;
    }
    ASSERT_NE(frames, nullptr) << "an animation does not open for playing";
    int w = std::stoi(config.at("width")), h = std::stoi(config.at("height"));
    EXPECT_EQ(gbm_frames_width(frames), w);
    EXPECT_EQ(gbm_frames_height(frames), h);
    if (config.count("loop-count")) {
      EXPECT_EQ(gbm_frames_loops(frames), config.at("loop-count") == "infinite" ? 0 : std::stoi(config.at("loop-count")) + 1);
    }
    for (int play = 0; play < 2; ++play) {
      for (size_t n = 0; n < frameNames.size(); ++n) {
        const uint8_t *rgba = nullptr;
        int delay = -1;
        ASSERT_EQ(gbm_frames_next(frames, &rgba, &delay), 1) << "frame " << n;
        const auto &frame = conf[frameNames[n]];
        // The confs give delays in hundredths of a second, as the file holds them.
        EXPECT_EQ(delay, frame.count("delay") ? 10 * std::stoi(frame.at("delay")) : 0) << "frame " << n;
        if (frame.count("pixels")) {
          std::vector<uint8_t> want = FileBytes(Testdata("gifsuite/" + frame.at("pixels")));
          std::vector<uint8_t> got(rgba, rgba + size_t(w) * size_t(h) * 4);
          // Wholly transparent pels carry no colour.
          for (size_t i = 0; i + 3 < want.size() && i + 3 < got.size(); i += 4)
            if (want[i + 3] == 0 && got[i + 3] == 0) std::fill(&want[i], &want[i] + 4, 0), std::fill(&got[i], &got[i] + 4, 0);
          EXPECT_EQ(got, want) << "frame " << n;
        }
      }
      ExpectPlayEnds(frames);
    }
    gbm_frames_close(frames);
    ::close(fd);
    ++played;
  }
  EXPECT_GE(played, 8);
  std::printf("gifsuite: %d animations played frame by frame as their confs say\n", played);
}

// The player's frames are the pels encoded, through the code streams that try a decoder: a
// table filled with and without a clear code, strings far longer than a row (a column one pel
// wide, a flat screen), the smallest code size, interlaced rows, runs of every length.
TEST(GifFrames, EveryCodeStreamGivesThePelsEncoded) {
  struct Case {
    const char *what;
    int w, h, tableBits, minSize;
    bool clearWhenFull, interlaced;
    uint8_t (*pel)(int x, int y, int frame);
  } cases[] = {
      {"noise, a full table kept", 300, 200, 8, 8, false, false,
       [](int x, int y, int f) { return uint8_t((uint32_t(x * 7919 + y * 104729 + f * 31) * 2654435761u) >> 24); }},
      {"noise, cleared when full", 300, 200, 8, 8, true, false,
       [](int x, int y, int f) { return uint8_t((uint32_t(x * 7919 + y * 104729 + f * 31) * 2654435761u) >> 24); }},
      {"one pel wide, flat", 1, 3000, 2, 2, true, false, [](int, int, int f) { return uint8_t(f + 1); }},
      {"flat screen", 640, 480, 2, 2, true, false, [](int, int, int f) { return uint8_t(3 - f); }},
      {"two colours, smallest codes", 61, 37, 1, 2, true, false,
       [](int x, int y, int f) { return uint8_t(((x / 3) ^ (y / 2) ^ f) & 1); }},
      {"interlaced", 53, 41, 4, 4, true, true, [](int x, int y, int f) { return uint8_t((x + 2 * y + f) % 16); }},
      {"runs of every length", 97, 89, 8, 8, false, false,
       [](int x, int y, int f) { return uint8_t(((x + y * 97) / (1 + (y % 23))) % 256 + f); }},
  };
  const std::string path = TempDir() + "/codes.gif";
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::vector<uint8_t>> frames(2);
    for (int f = 0; f < 2; ++f)
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) frames[size_t(f)].push_back(uint8_t(k.pel(x, y, f) % (1 << k.tableBits)));
    std::vector<giftest::Frame> shown;
    for (std::vector<uint8_t> &indices : frames) shown.push_back({0, 0, k.w, k.h, indices});
    PutFileBytes(path, giftest::Animation(k.w, k.h, k.tableBits, shown, {k.minSize, k.clearWhenFull, k.interlaced}));
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    GbmFrames *player = gbm_frames_open(fd);
    ASSERT_NE(player, nullptr);
    for (int play = 0; play < 2; ++play) {
      for (int f = 0; f < 2; ++f) {
        const uint8_t *rgba = nullptr;
        int delay = 0;
        ASSERT_EQ(gbm_frames_next(player, &rgba, &delay), 1) << "frame " << f;
        EXPECT_EQ(delay, 100);
        std::vector<uint8_t> want, got(rgba, rgba + size_t(k.w) * size_t(k.h) * 4);
        for (uint8_t i : frames[size_t(f)]) {
          const uint32_t c = giftest::Colour(i);
          want.insert(want.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
        }
        EXPECT_EQ(got, want) << "frame " << f;
      }
      ExpectPlayEnds(player);
    }
    gbm_frames_close(player);
    ::close(fd);
  }
}

TEST(GifFrames, AStillDoesNotOpenForPlaying) {
  int fd = ::open(Testdata("gifsuite/all-reds.gif").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(gbm_frames_open(fd), nullptr);
  ::close(fd);
}

}  // namespace
