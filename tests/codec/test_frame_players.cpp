// Animated WebP and PNG files played frame by frame (gbm_frames.h): frame order, delays, loop
// counts, each format's blending and disposal, and cut files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_players.h"
#include "gbm_frames.h"
#include "hostile_files.h"
#include "support_codec.h"
#include "support_magick.h"

using namespace codectest;

namespace {

using Pel = std::array<int, 4>;

// The defaults are values that a successful play replaces: loops of -1 and an end of 99 show that
// the file did not open. An end of 99 beside 64 frames means that the play was still going when
// Play stopped asking.
struct Played {
  int w = 0, h = 0, loops = -1;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int> delays;
  int end = 99;  // what came after the last frame: 0 the end of the play, -1 a fault
};

// Plays the file once (at most 64 frames), and then the first frame of the next play.
Played Play(const std::string &path, bool *opened, std::vector<uint8_t> *again = nullptr) {
  // Opens the file, collects frames until gbm_frames_next returns something other than 1, and
  // keeps that result as the end. A file that does not open leaves *opened false and the defaults
  // in place, so callers check *opened or the frame count before they index frames.
  Played p;
  int fd = ::open(path.c_str(), O_RDONLY);
  GbmFrames *frames = fd >= 0 ? gbm_frames_open(fd) : nullptr;
  *opened = frames != nullptr;
  if (frames != nullptr) {
    p.w = gbm_frames_width(frames), p.h = gbm_frames_height(frames), p.loops = gbm_frames_loops(frames);
    // Frames are RGBA without row padding, so a 40 x 30 canvas takes 4800 bytes.
    const size_t bytes = size_t(p.w) * size_t(p.h) * 4;
    // The cap keeps a player that never reports its end from hanging the test.
    for (int n = 0; n < 64; ++n) {
      const uint8_t *rgba = nullptr;
      int delay = -1;
      const int r = gbm_frames_next(frames, &rgba, &delay);
      if (r != 1) {
        p.end = r;
        break;
      }
      // Copies the pels at once, so that the collected frames do not depend on how long the player
      // keeps its buffer.
      p.frames.emplace_back(rgba, rgba + bytes);
      p.delays.push_back(delay);
    }
    const uint8_t *rgba = nullptr;
    int delay = 0;
    // After an end of 0 this call starts the next play. When it yields no frame, *again keeps what
    // it held, and the caller's comparison with frame 0 fails.
    if (again != nullptr && gbm_frames_next(frames, &rgba, &delay) == 1) again->assign(rgba, rgba + bytes);
    // The player goes before the descriptor it was opened on, which stays the test's own to close.
    gbm_frames_close(frames);
  }
  if (fd >= 0) ::close(fd);
  return p;
}

// Counts rows from the top, unlike the bottom-up images of ReadImage. On a canvas 40 wide, (19,
// 19) is pel 19 * 40 + 19 = 779, at byte 3116. Nothing is range-checked here, so the frame and the
// position must exist.
Pel At(const Played &p, size_t frame, int x, int y) {
  const uint8_t *q = &p.frames[frame][(size_t(y) * size_t(p.w) + size_t(x)) * 4];
  return {q[0], q[1], q[2], q[3]};
}

// Equal within the rounding of blending; wholly transparent pels carry no colour.
::testing::AssertionResult Near(const Pel &got, const Pel &want) {
  // Applies when both are wholly transparent. If just one is, the alpha channel goes through the
  // comparison below like any other, so kClear does not match an opaque pel.
  if (got[3] == 0 && want[3] == 0) return ::testing::AssertionSuccess();
  for (int c = 0; c < 4; ++c)
    if (std::abs(got[size_t(c)] - want[size_t(c)]) > 2)
      return ::testing::AssertionFailure() << "got " << got[0] << "," << got[1] << "," << got[2] << "," << got[3]
                                           << " want " << want[0] << "," << want[1] << "," << want[2] << "," << want[3];
  return ::testing::AssertionSuccess();
}

// One expected pel: the frame counts from 0, and x and y from the canvas's top left corner.
struct Probe {
  size_t frame;
  int x, y;
  Pel want;
};

// The ASSERT keeps At from indexing a frame that was not played. It leaves this function alone,
// not the calling test, which goes on with its next check.
void ExpectPels(const Played &p, const std::vector<Probe> &probes) {
  for (const Probe &q : probes) {
    ASSERT_LT(q.frame, p.frames.size());
    EXPECT_TRUE(Near(At(p, q.frame, q.x, q.y), q.want)) << "frame " << q.frame << " at " << q.x << "," << q.y;
  }
}

// Expected pels are opaque or wholly clear, since partly transparent ones are shown over white.
// With an alpha of 128, blue over red gives 255 * 127 / 255 = 127 red and 128 blue, while over
// white red and green stay at 127 and blue at 255.
const Pel kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255}, kClear = {0, 0, 0, 0};
// Half-transparent blue over red, and half-transparent pels shown over white.
const Pel kBlueOverRed = {127, 0, 128, 255}, kHalfBlueOnWhite = {127, 127, 255, 255}, kHalfGreenOnWhite = {127, 255, 127, 255};

// ---- WebP, assembled by libwebp's own webpmux from lossless stills -------------------------

// 40 x 30: red; half-transparent blue blended over it, cleared after; opaque green replacing,
// kept; half-transparent green replacing (not blended).
std::string MuxedWebp(const std::string &dir) {
  // Returns an empty path as soon as one tool fails, which the callers assert against. An opacity
  // of 0.502 is 128 of 255, the alpha that the half-transparent constants above are computed for.
  const std::string mk = "convert -size ";
  if (!Shell(mk + "40x30 xc:'#ff0000' PNG32:'" + dir + "/f1.png'") ||
      !Shell(mk + "10x10 xc:'rgba(0,0,255,0.502)' PNG32:'" + dir + "/f2.png'") ||
      !Shell(mk + "10x10 xc:'#00ff00' PNG32:'" + dir + "/f3.png'") ||
      !Shell(mk + "10x10 xc:'rgba(0,255,0,0.502)' PNG32:'" + dir + "/f4.png'"))
    return "";
  for (const char *f : {"f1", "f2", "f3", "f4"})
    if (!Shell("cwebp -quiet -lossless -exact '" + dir + "/" + f + ".png' -o '" + dir + "/" + f + ".webp'")) return "";
  // The offsets are all even because WebP stores frame positions in units of two pixels.
  const std::string out = dir + "/muxed.webp";
  // +duration+x+y+dispose(0 none, 1 background) then +b blend or -b not.
  if (!Shell("webpmux -frame '" + dir + "/f1.webp' +100+0+0+0-b -frame '" + dir + "/f2.webp' +50+10+10+1+b -frame '" +
             dir + "/f3.webp' +10+20+10+0-b -frame '" + dir + "/f4.webp' +0+0+0+0-b -loop 3 -o '" + out +
             "' >/dev/null 2>&1"))
    return "";
  return out;
}

// Asks for all three tools that MuxedWebp runs, so that a missing one skips a test instead of
// failing it.
bool WebpToolsAvailable() { return Shell("command -v webpmux >/dev/null && command -v cwebp >/dev/null && command -v convert >/dev/null"); }

TEST(WebpFrames, PlayInOrderWithTheirDelaysBlendingDisposalAndLoops) {
  if (!WebpToolsAvailable()) GTEST_SKIP() << "needs webpmux, cwebp and ImageMagick";
  const std::string path = MuxedWebp(TempDir());
  ASSERT_FALSE(path.empty());
  bool opened = false;
  std::vector<uint8_t> again;
  const Played p = Play(path, &opened, &again);
  ASSERT_TRUE(opened);
  EXPECT_EQ(p.w, 40);
  EXPECT_EQ(p.h, 30);
  EXPECT_EQ(p.loops, 3);
  ASSERT_EQ(p.frames.size(), 4u);
  EXPECT_EQ(p.end, 0);
  // The file's own delays, short ones as they are (the viewer lengthens them).
  EXPECT_EQ(p.delays, (std::vector<int>{100, 50, 10, 0}));
  // The probes sit on both sides of each frame's edge: the blue frame covers 10 to 19 each way, so
  // 19,19 is blended and 20,20 still red. Disposal takes effect when the following frame is drawn,
  // so the cleared region is looked for in frame 2. In frame 3 a blend over red would give about
  // 127,128,0 rather than the 127,255,127 expected.
  ExpectPels(p, {{0, 0, 0, kRed},
                 {0, 39, 29, kRed},
                 {1, 10, 10, kBlueOverRed},
                 {1, 19, 19, kBlueOverRed},
                 {1, 20, 20, kRed},
                 {2, 15, 15, kClear},  // the blue frame's region, disposed to the background
                 {2, 20, 10, kGreen},
                 {2, 29, 19, kGreen},
                 {2, 30, 10, kRed},
                 {3, 5, 5, kHalfGreenOnWhite},  // replaced, not blended over the red
                 {3, 25, 15, kGreen},
                 {3, 15, 15, kClear}});
  // The last frame left green in the top left corner, so equality requires that the canvas was
  // started anew as well as the frame order.
  EXPECT_EQ(again, p.frames[0]) << "the next play starts from the first frame";
}

TEST(WebpFrames, ACutAnimationPlaysTheFramesBeforeTheCut) {
  if (!WebpToolsAvailable()) GTEST_SKIP() << "needs webpmux, cwebp and ImageMagick";
  const std::string path = MuxedWebp(TempDir());
  ASSERT_FALSE(path.empty());
  std::vector<uint8_t> bytes = FileBytes(path);
  bool opened = false;
  const Played whole = Play(path, &opened);
  ASSERT_TRUE(opened);
  const std::string cut = TempDir() + "/cut.webp";
  // The RIFF header still states the full length, so the file claims more than it holds. It must
  // open all the same, play the three frames that are whole, and then report a fault instead of a
  // normal end.
  PutFileBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.end() - 6));  // inside the last frame
  const Played p = Play(cut, &opened);
  ASSERT_TRUE(opened);
  ASSERT_EQ(p.frames.size(), 3u);
  EXPECT_EQ(p.end, -1);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(p.frames[i], whole.frames[i]) << "frame " << i;
}

TEST(WebpFrames, StillsAndOneFrameAnimationsDoNotOpenForPlaying) {
  const std::string still = TempDir() + "/still.webp", one = TempDir() + "/one.webp";
  ASSERT_EQ(WriteImage(still, Pattern(20, 10, 24), "lossless"), GBM_ERR_OK);
  PutFileBytes(one, hostile::AnimatedWebp({{0, 0, 20, 10, 200, 0, 0}}, 20, 10));
  for (const std::string &path : {still, one}) {
    // Starts as true, so that the false expected below has to come from Play.
    bool opened = true;
    Play(path, &opened);
    EXPECT_FALSE(opened) << path;
  }
  // And one the test assembles plays as the plain reads' index=N compose it.
  const std::string three = TempDir() + "/three.webp";
  // The numbers of a frame are x, y, width, height and then red, green, blue. The later frames
  // cover parts of the canvas, so the comparison also tests what stays visible around them.
  PutFileBytes(three, hostile::AnimatedWebp({{0, 0, 20, 10, 200, 0, 0}, {4, 2, 6, 6, 0, 200, 0}, {10, 4, 4, 4, 0, 0, 200}}, 20, 10));
  bool opened = false;
  const Played p = Play(three, &opened);
  ASSERT_TRUE(opened);
  ASSERT_EQ(p.frames.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    Image im;
    ASSERT_EQ(ReadImage(three, &im, ("index=" + std::to_string(i)).c_str()), GBM_ERR_OK);
    // Rows of the still are padded to 4 bytes: 20 pixels give 60, with no padding.
    const size_t stride = size_t((im.w * 3 + 3) / 4 * 4);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        // The still is bottom-up and BGR, the played frame top-down and RGBA: hence row 9 - y and
        // the swapped channels.
        const uint8_t *s = &im.data[stride * size_t(9 - y) + size_t(x) * 3];
        ASSERT_TRUE(Near(At(p, size_t(i), x, y), {s[2], s[1], s[0], 255})) << "frame " << i << " at " << x << "," << y;
      }
  }
}

// Frame k as the still read shows it (24 bits, bottom-up), against the played frame.
int WorstAgainstStill(const Played &p, size_t k, const Image &im) {
  // Returns the largest channel difference over the whole frame, 0 when they are equal. Alpha is
  // left out because the still has none. The padding matters for narrow pictures: 9 pixels take 27
  // bytes and a stride of 28.
  const size_t stride = size_t((im.w * 3 + 3) / 4 * 4);
  int worst = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint8_t *s = &im.data[stride * size_t(p.h - 1 - y) + size_t(x) * 3];
      const Pel got = At(p, k, x, y);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[size_t(c)] - s[2 - c]));
    }
  return worst;
}

const char kWideGamut[] = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

// A file with a colour profile plays in the colours its still shows: no jump when it starts.
TEST(WebpFrames, AnAnimationWithAProfilePlaysInTheColoursOfItsStill) {
  if (!Shell("command -v webpmux >/dev/null") || access(kWideGamut, R_OK) != 0) GTEST_SKIP() << "needs webpmux and " << kWideGamut;
  const std::string plain = TempDir() + "/unprofiled.webp", path = TempDir() + "/profiled.webp";
  PutFileBytes(plain, hostile::AnimatedWebp({{0, 0, 20, 10, 200, 40, 40}, {4, 2, 6, 6, 40, 200, 40}, {10, 4, 4, 4, 40, 40, 200}}, 20, 10));
  // Adds the profile without touching the frames, so both files store the same pixels and a
  // difference in play can only come from the conversion.
  ASSERT_TRUE(Shell("webpmux -set icc '" + std::string(kWideGamut) + "' '" + plain + "' -o '" + path + "' >/dev/null 2>&1"));
  bool opened = false;
  const Played p = Play(path, &opened), unconverted = Play(plain, &opened);
  ASSERT_EQ(p.frames.size(), 3u);
  // Without this, a player and a still reader that both ignored the profile would agree below and
  // pass.
  EXPECT_NE(p.frames[0], unconverted.frames[0]) << "the profile changes the colours";
  for (size_t k = 0; k < p.frames.size(); ++k) {
    Image im;
    // No "nocolor" here: the still has to be the converted one, which is what a viewer shows
    // before the play starts.
    ASSERT_EQ(ReadImage(path, &im, ("index=" + std::to_string(k)).c_str()), GBM_ERR_OK);
    EXPECT_LE(WorstAgainstStill(p, k, im), 2) << "frame " << k;
  }
}

// ---- Animated PNG, hand-made ---------------------------------------------------------------

using hostile::AnimatedPngFile;
using hostile::PngFrame;

// A name used again overwrites the earlier file, so play each file before writing the next under
// its name.
std::string PutPng(const std::string &name, const AnimatedPngFile &file) {
  const std::string path = TempDir() + "/" + name;
  PutFileBytes(path, hostile::AnimatedPng(file));
  return path;
}

// The first frame covers the 8 x 6 canvas in red; each case's frames follow it.
AnimatedPngFile OnRed(std::vector<PngFrame> after, bool interlaced = false) {
  // Position and size, then RGBA. Frame 0 has to fill the canvas, because it is also the file's
  // default image unless a test sets defaultImage.
  AnimatedPngFile f;
  f.w = 8, f.h = 6;
  f.frames.push_back({0, 0, 8, 6, 255, 0, 0, 255});
  f.frames.insert(f.frames.end(), after.begin(), after.end());
  f.interlaced = interlaced;
  return f;
}

TEST(PngFrames, EachDisposeAndBlendOpComposesAsTheFormatSays) {
  struct Case {
    const char *name;
    AnimatedPngFile file;
    std::vector<Probe> probes;
  };
  // Covers x 2 to 4 and y 1 to 3, so 4,3 is its last pel and 5,3 the first one outside.
  PngFrame green = {2, 1, 3, 3, 0, 255, 0, 255};
  PngFrame dot = {0, 0, 1, 1, 0, 0, 255, 255};  // blue, at the corner
  // Takes the frame by value, so green and halfBlue stay unchanged for the other cases. Dispose is
  // 0 none, 1 background, 2 previous; blend is 0 source, 1 over.
  auto with = [](PngFrame f, int dispose, int blend) {
    f.dispose = dispose, f.blend = blend;
    return f;
  };
  PngFrame halfBlue = {2, 1, 3, 3, 0, 0, 255, 128};
  // Before the first frame there is nothing to go back to, so "previous" acts as "background"
  // there: the dot lands on a clear canvas and 3,2 is clear, not red.
  AnimatedPngFile firstPrevious = OnRed({dot});
  firstPrevious.frames[0].dispose = 2;
  // The assignment to frames replaces the red frame of OnRed. The half-transparent green must then
  // show over white, with nothing of the default image beneath it.
  AnimatedPngFile behindDefault = OnRed({});
  behindDefault.defaultImage = true;
  behindDefault.frames = {{0, 0, 8, 6, 0, 255, 0, 128}, {2, 1, 3, 3, 0, 0, 255, 255, 1, 10, 0, 1}};
  AnimatedPngFile split = OnRed({green, dot});
  split.splitData = true;
  // A dispose op shows in the frame after the one that carries it, which is why the dot follows
  // green in the dispose cases. It lies in the corner, away from the region being checked.
  const Case cases[] = {
      {"none keeps the frame", OnRed({green, dot}),
       {{1, 2, 1, kGreen}, {1, 4, 3, kGreen}, {1, 5, 3, kRed}, {1, 1, 1, kRed}, {2, 3, 2, kGreen}, {2, 0, 0, kBlue}}},
      {"background clears its region", OnRed({with(green, 1, 0), dot}),
       {{1, 3, 2, kGreen}, {2, 2, 1, kClear}, {2, 4, 3, kClear}, {2, 5, 3, kRed}, {2, 0, 0, kBlue}}},
      {"previous restores what was under it", OnRed({with(green, 2, 0), dot}),
       {{1, 3, 2, kGreen}, {2, 3, 2, kRed}, {2, 0, 0, kBlue}}},
      {"previous on the first frame clears", firstPrevious, {{1, 3, 2, kClear}, {1, 0, 0, kBlue}}},
      {"over blends, source replaces", OnRed({with(halfBlue, 0, 1), with(halfBlue, 0, 0)}),
       {{1, 3, 2, kBlueOverRed}, {1, 1, 1, kRed}, {2, 3, 2, kHalfBlueOnWhite}, {2, 1, 1, kRed}}},
      {"a default image that is no frame is not shown", behindDefault,
       {{0, 0, 0, kHalfGreenOnWhite}, {0, 7, 5, kHalfGreenOnWhite}, {1, 3, 2, kBlue}, {1, 1, 1, kHalfGreenOnWhite}}},
      {"interlaced frames land in place", OnRed({with(green, 1, 0), dot}, true),
       {{0, 7, 5, kRed}, {1, 2, 1, kGreen}, {1, 4, 3, kGreen}, {1, 5, 3, kRed}, {2, 3, 2, kClear}, {2, 0, 0, kBlue}}},
      {"data split over chunks (the first empty)", split,
       {{0, 7, 5, kRed}, {1, 2, 1, kGreen}, {1, 4, 3, kGreen}, {1, 5, 3, kRed}, {2, 0, 0, kBlue}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bool opened = false;
    std::vector<uint8_t> again;
    const Played p = Play(PutPng("ops.png", c.file), &opened, &again);
    ASSERT_TRUE(opened);
    EXPECT_EQ(p.w, c.file.w);
    EXPECT_EQ(p.h, c.file.h);
    // The default image is not counted in file.frames, so a player that showed it would return one
    // frame too many.
    ASSERT_EQ(p.frames.size(), c.file.frames.size());
    EXPECT_EQ(p.end, 0);
    ExpectPels(p, c.probes);
    EXPECT_EQ(again, p.frames[0]) << "the next play starts from a clear canvas";
  }
}

// Files Pillow writes (cropped frames, every op, a palette with transparency), composed as
// Pillow's own reader composes them. Its frames are opaque where drawn: Pillow blends partly
// transparent pels by pasting through their alpha (which leaves an opaque pel partly
// transparent), and draws the first frame after a default image over that image; the
// hand-made files above cover those.
TEST(PngFrames, PillowsAnimationsPlayAsPillowComposesThem) {
  if (!PillowAvailable()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL";
  const std::vector<std::string> names = {"ops.png", "more_ops.png", "palette.png"};
  // The script saves each animation, opens it again with Pillow and writes every composed frame as
  // raw RGBA into one file beside it, name.rgba. The names it saves must match the list above.
  std::vector<std::string> made = PillowMake(
      "make_apngs.py",
      "import sys\n"
      "from PIL import Image\n"
      "d = sys.argv[1]\n"
      "def frames(n):\n"
      "    out = []\n"
      "    for i in range(n):\n"
      "        im = Image.new('RGBA', (23, 17), (255, 0, 0, 255) if i == 0 else (0, 0, 0, 0))\n"
      "        for x in range(2 + i * 4, 9 + i * 4):\n"
      "            for y in range(1 + i, 12):\n"
      "                im.putpixel((x, y), (30 * x, 10 * y, 255 - 40 * i, 255))\n"
      "        out.append(im)\n"
      "    return out\n"
      "def save(name, ims, **kw):\n"
      "    ims[0].save(d + '/' + name, save_all=True, append_images=ims[1:], **kw)\n"
      "    im = Image.open(d + '/' + name)\n"
      "    with open(d + '/' + name + '.rgba', 'wb') as out:\n"
      "        for k in range(im.n_frames):\n"
      "            im.seek(k)\n"
      "            out.write(im.convert('RGBA').tobytes())\n"
      "save('ops.png', frames(4), duration=[100, 50, 10, 30], loop=2, disposal=[0, 1, 2, 0], blend=[0, 1, 1, 0])\n"
      "save('more_ops.png', frames(4), duration=40, disposal=[2, 2, 1, 0], blend=[1, 0, 1, 1])\n"
      "save('palette.png', [im.convert('P') for im in frames(3)], duration=70, transparency=0)\n",
      names);
  ASSERT_EQ(made.size(), names.size());
  for (const std::string &path : made) {
    SCOPED_TRACE(path);
    bool opened = false;
    const Played p = Play(path, &opened);
    ASSERT_TRUE(opened);
    const std::vector<uint8_t> all = FileBytes(path + ".rgba");
    const size_t bytes = size_t(p.w) * size_t(p.h) * 4;
    // The canvas is 23 x 17, so a frame takes 1564 bytes and four take 6256. The check settles
    // that both sides have the same number of frames, and keeps the indexing of all below within
    // its bytes.
    ASSERT_EQ(p.frames.size() * bytes, all.size());
    for (size_t k = 0; k < p.frames.size(); ++k) {
      std::vector<uint8_t> want;
      // Pillow's frames keep their transparency, so they go through the same flattening as the
      // player's output before they are compared.
      codec::FlattenCanvas(&all[k * bytes], bytes / 4, &want);
      int worst = 0;
      for (size_t i = 0; i < bytes; i += 4) {
        // Wholly transparent on both sides: the colour beneath may differ and does not show.
        if (want[i + 3] == 0 && p.frames[k][i + 3] == 0) continue;
        for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(want[i + c]) - int(p.frames[k][i + c])));
      }
      EXPECT_LE(worst, 2) << "frame " << k;
    }
  }
}

TEST(PngFrames, AnAnimationWithAProfilePlaysInTheColoursOfItsStill) {
  if (!PillowAvailable() || access(kWideGamut, R_OK) != 0) GTEST_SKIP() << "needs /usr/bin/python3 with PIL and " << kWideGamut;
  std::vector<std::string> made = PillowMake(
      "make_profiled_apng.py",
      "import sys\n"
      "from PIL import Image\n"
      "d = sys.argv[1]\n"
      "icc = open('" + std::string(kWideGamut) + "', 'rb').read()\n"
      "ims = [Image.new('RGB', (9, 7), c) for c in ((200, 40, 40), (40, 200, 40), (40, 40, 200))]\n"
      "ims[0].save(d + '/profiled.png', save_all=True, append_images=ims[1:], icc_profile=icc)\n"
      "ims[0].save(d + '/plain.png', save_all=True, append_images=ims[1:])\n",
      {"profiled.png", "plain.png"});
  // Both files come from the same images, one with the profile and one without, so they differ in
  // the tag and not in the pixels.
  ASSERT_EQ(made.size(), 2u);
  bool opened = false;
  const Played p = Play(made[0], &opened), unconverted = Play(made[1], &opened);
  ASSERT_EQ(p.frames.size(), 3u);
  EXPECT_NE(p.frames[0], unconverted.frames[0]) << "the profile changes the colours";
  Image im;
  // A plain read gives the default image, which in this file is also frame 0, so that is the one
  // frame compared.
  ASSERT_EQ(ReadImage(made[0], &im), GBM_ERR_OK);
  EXPECT_LE(WorstAgainstStill(p, 0, im), 2);
}

TEST(PngFrames, DelaysAndLoopCountsAreTheFilesAndThePlainReadStaysTheDefaultImage) {
  AnimatedPngFile file;
  file.w = 6, file.h = 4, file.plays = 2;
  file.defaultImage = true;
  // A grey that no frame contains, so the plain read below cannot pass by returning a frame.
  file.defaultGrey = 77;
  // Tenths, a zero denominator (hundredths), no delay, and a thousandth.
  file.frames = {{0, 0, 6, 4, 255, 0, 0, 255, 1, 10}, {0, 0, 2, 2, 0, 255, 0, 255, 3, 0},
                 {0, 0, 2, 2, 0, 0, 255, 255, 0, 1}, {0, 0, 2, 2, 0, 0, 255, 255, 15, 1000}};
  const std::string path = PutPng("delays.png", file);
  bool opened = false;
  const Played p = Play(path, &opened);
  ASSERT_TRUE(opened);
  EXPECT_EQ(p.loops, 2);
  // In milliseconds: 1/10 s is 100; 3 over a zero denominator counts as 3/100 s and gives 30; 0/1
  // stays 0 and is not lengthened; 15/1000 s is 15.
  EXPECT_EQ(p.delays, (std::vector<int>{100, 30, 0, 15}));
  file.plays = 0;
  // Zero plays means an endless loop and is passed on as 0, distinct from the -1 of a file that
  // did not open.
  EXPECT_EQ(Play(PutPng("forever.png", file), &opened).loops, 0);
  // Save and the RLE export see the file's own image.
  Image im;
  ASSERT_EQ(ReadImage(path, &im), GBM_ERR_OK);
  ASSERT_EQ(im.w, 6);
  ASSERT_EQ(im.h, 4);
  // Looks at the first stored row, 6 pixels of 3 equal bytes. The red of frame 0 would give 0, 0,
  // 255 instead.
  for (size_t i = 0; i < size_t(im.w) * 3; ++i) EXPECT_EQ(im.data[i], 77) << i;
}

TEST(PngFrames, ACutOrDamagedFramePlaysTheFramesBeforeIt) {
  // The last frame would paint the whole canvas blue, so any part of it drawn before the fault
  // would show in the probes. The cut above the IEND chunk's 12 bytes takes 20 more: the 4 of the
  // chunk's CRC and 16 of its data.
  AnimatedPngFile file = OnRed({{2, 1, 3, 3, 0, 255, 0, 255}, {0, 0, 8, 6, 0, 0, 255, 255}});
  const std::vector<uint8_t> whole = hostile::AnimatedPng(file);
  const std::string path = TempDir() + "/cut.png";
  bool opened = false;
  // Cut inside the last frame's data, and that data damaged (its stored block's length, after
  // the chunk's type, its sequence number and the zlib header).
  std::vector<uint8_t> cut(whole.begin(), whole.end() - 12 - 20), damaged = whole;
  const std::string text(whole.begin(), whole.end());
  const size_t last = text.rfind("fdAT");
  ASSERT_NE(last, std::string::npos);
  // A stored block repeats its length in inverted form, so changing one of the two makes them
  // disagree. The file keeps its size, and the fault lies in the data alone.
  damaged[last + 4 + 4 + 3] ^= 0x5a;
  for (const auto &bytes : {cut, damaged}) {
    PutFileBytes(path, bytes);
    const Played p = Play(path, &opened);
    ASSERT_TRUE(opened);
    ASSERT_EQ(p.frames.size(), 2u);
    EXPECT_EQ(p.end, -1);
    ExpectPels(p, {{1, 3, 2, kGreen}, {1, 0, 0, kRed}});
  }
}

TEST(PngFrames, StillsAndBrokenAnimationsDoNotOpenForPlaying) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  };
  // An animation chunk with a single frame counts as a still: there is nothing to play.
  AnimatedPngFile one = OnRed({});
  // 6 + 3 = 9 exceeds the width of 8, and 4 + 3 = 7 the height of 6.
  AnimatedPngFile outside = OnRed({{6, 4, 3, 3, 0, 255, 0, 255}});  // past the canvas's edge
  AnimatedPngFile small = OnRed({});
  small.frames[0].w = 4;  // a default image as frame 0 must cover the canvas
  small.frames.push_back({0, 0, 1, 1, 0, 0, 255, 255});
  // Two proper frames, so the missing acTL is the one reason left not to open it. That chunk is 20
  // bytes: 8 of data and 12 for its length, type and CRC.
  std::vector<uint8_t> still = hostile::AnimatedPng(OnRed({{0, 0, 1, 1, 0, 0, 255, 255}}));
  // Without its acTL chunk (after the IHDR, 8 + 25 bytes in) it is a still with stray chunks.
  still.erase(still.begin() + 33, still.begin() + 33 + 20);
  const Case cases[] = {{"one frame", hostile::AnimatedPng(one)},
                        {"a frame outside the canvas", hostile::AnimatedPng(outside)},
                        {"frame 0 smaller than the canvas", hostile::AnimatedPng(small)},
                        {"no acTL", still}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempDir() + "/not_animated.png";
    PutFileBytes(path, c.bytes);
    bool opened = true;
    Play(path, &opened);
    EXPECT_FALSE(opened);
  }
}

}  // namespace
