// Browsing and the view beside the fit, in the whole viewer on the headless display: the list
// from the command line and from a folder, its steps, wrap and skips, and zoomed pels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/resources.h"
#include "shell/shell.h"
#include "gif_writer.h"
#include "test_images.h"
#include "testing.h"
#include "viewer_run.h"
#include "image/image.h"
#include "window/window.h"

using namespace viewer_test;

namespace {

std::string Title() { return WindowText(vimora::viewer.hwndFrame); }

// Waits (generously) until the frame's title is want; the step's worker runs on its own.
bool TitleBecomes(Checks &c, const std::string &want, const std::string &after) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    WaitIdle();
    if (Title() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  c.Fail(after + ": title \"" + Title() + "\", expected \"" + want + "\"");
  return false;
}

TestImage Solid(uint32_t rgb) { return SolidImage(40, 30, 24, rgb); }

class BrowseTest : public ::testing::Test {
 protected:
  std::string Host(const std::string &name) { return HostPath(dir.File(name)); }
  void Write(const std::string &name, uint32_t rgb = 0x336699) {
    ASSERT_TRUE(WriteImage(dir.File(name), Solid(rgb)));
  }
  void WriteText(const std::string &name, const std::string &text) {
    std::ofstream(dir.File(name)) << text;
  }
  TempDir dir;
};

const char kFacts[] = " - 40x30x 24 bit color";

TEST(NaturalOrder, ComparesAsAFileManagerSorts) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"img2.png", "img10.png", -1}, {"IMG2.png", "img10.png", -1}, {"a.png", "B.png", -1},
      {"img10", "img9", 1},          {"x007", "x7", 1},             {"x7", "x007", -1},
      {"photo", "photo1", -1},       {"same.png", "same.png", 0},   {"Cat.png", "cat.png", -1},
      {"2020-01-02", "2020-1-3", -1}, {"a99999999999999999999b", "a100000000000000000000b", -1},
  };
  for (const Case &k : cases) {
    int got = vimora::NaturalCompare(k.a, k.b);
    EXPECT_EQ(k.sign, (got > 0) - (got < 0)) << k.a << " against " << k.b;
    EXPECT_EQ(-k.sign, (vimora::NaturalCompare(k.b, k.a) > 0) - (vimora::NaturalCompare(k.b, k.a) < 0));
  }
}

// Small pictures have both neighbours read ahead, the one in the direction of travel first; a
// large photo only the one it travels towards, so that browsing holds no more than three of its
// bitmaps with the program's own memory. Lists wrap, and a list of two has one neighbour.
TEST(ReadAhead, SmallPicturesReadBothNeighboursALargePhotoOnlyTheNextInItsDirection) {
  const uint64_t small = 1 << 20, photo = 6000 * 4000 * 3;  // a 24-megapixel photo's bitmap
  struct Case {
    LONG current, n, direction;
    uint64_t bytes;
    std::vector<LONG> places;
  } cases[] = {
      {3, 10, 1, small, {4, 2}},  {3, 10, -1, small, {2, 4}}, {9, 10, 1, small, {0, 8}},
      {0, 10, -1, small, {9, 1}}, {0, 2, 1, small, {1}},      {0, 1, 1, small, {}},
      {3, 10, 1, photo, {4}},     {3, 10, -1, photo, {2}},    {9, 10, 1, photo, {0}},
      {4, 10, 1, vimora::kBothNeighboursBytes / 3, {5, 3}},
      {4, 10, 1, vimora::kBothNeighboursBytes / 3 + 1, {5}},
  };
  for (const Case &k : cases)
    EXPECT_EQ(vimora::ReadAheadPlaces(k.current, k.n, k.direction, k.bytes), k.places)
        << "at " << k.current << " of " << k.n << ", direction " << k.direction << ", " << k.bytes << " bytes";
}

TEST(ZoomSteps, AreSquareRootsOfTwoFromOneThirtySecondToThirtyTwo) {
  EXPECT_DOUBLE_EQ(1.0, vimora::ZoomScale(0));
  EXPECT_DOUBLE_EQ(2.0, vimora::ZoomScale(2));
  EXPECT_NEAR(std::sqrt(2.0), vimora::ZoomScale(1), 1e-12);
  EXPECT_DOUBLE_EQ(32.0, vimora::ZoomScale(vimora::ZOOM_STEP_MAX));
  EXPECT_DOUBLE_EQ(1.0 / 32, vimora::ZoomScale(vimora::ZOOM_STEP_MIN));
}

// The command line's names in their order; the ends wrap; Home and End; the title's place.
TEST_F(BrowseTest, CommandLineListStepsInItsOrderAndWraps) {
  Write("c.bmp");
  Write("a.bmp");
  Write("b.bmp");
  WriteText("notes.txt", "not a picture");
  ReportRun(RunViewer({Host("c.bmp"), "/E", Host("a.bmp"), Host("b.bmp")}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    std::string f = kFacts;
    TitleBecomes(c, "C.BMP" + f, "start: the load's own title until the first step");
    struct Step {
      int vk;
      const char *title, *what;
    } steps[] = {
        {VK_RIGHT, "A.BMP", "Right"},           {VK_PAGEDOWN, "B.BMP", "Page Down"},
        {VK_RIGHT, "C.BMP", "Right wraps"},     {VK_LEFT, "B.BMP", "Left wraps"},
        {VK_HOME, "C.BMP", "Home"},             {VK_END, "B.BMP", "End"},
        {VK_PAGEUP, "A.BMP", "Page Up"},
    };
    const char *places[] = {"  (1/3)", "  (2/3)", "  (3/3)"};
    for (const Step &s : steps) {
      PressKey(s.vk);
      int place = s.title[0] == 'C' ? 0 : s.title[0] == 'A' ? 1 : 2;
      TitleBecomes(c, s.title + f + places[place], s.what);
    }
    CloseViewer();
  }));
}

// One picture given: its folder's pictures in natural order, read again at each step, so a
// picture added while one is shown is found; a file that fails is reported and passed.
TEST_F(BrowseTest, FolderListFollowsTheFolderAndSkipsAFileThatFails) {
  Write("img10.bmp");
  Write("img2.bmp");
  Write("Img1.bmp");
  WriteText("img5.bmp", "broken");
  WriteText("readme.txt", "text");
  std::string added = dir.File("img3.bmp");
  ReportRun(RunViewer({Host("img2.bmp"), "/E"}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    std::string f = kFacts;
    TitleBecomes(c, "IMG2.BMP" + f, "start");
    int alarms = AlarmCount();
    PressKey(VK_RIGHT);
    TitleBecomes(c, "IMG10.BMP" + f + "  (4/4)", "Right passes the broken img5");
    c.Expect(AlarmCount() > alarms, "the broken file was reported");
    PressKey(VK_RIGHT);
    TitleBecomes(c, "IMG1.BMP" + f + "  (1/4)", "Right wraps");
    c.Expect(WriteImage(added, Solid(0xFF0000)), "img3 written");
    PressKey(VK_RIGHT);
    TitleBecomes(c, "IMG2.BMP" + f + "  (2/5)", "the list holds the added img3");
    PressKey(VK_RIGHT);
    TitleBecomes(c, "IMG3.BMP" + f + "  (3/5)", "Right reaches img3");
    unlink(added.c_str());
    PressKey(VK_LEFT);
    TitleBecomes(c, "IMG2.BMP" + f + "  (2/4)", "Left from a removed picture");
    CloseViewer();
  }));
}

// A picture dropped (as one chosen in the Load dialog) makes its folder the list.
TEST_F(BrowseTest, ADroppedPictureMakesItsFolderTheList) {
  Write("a.bmp");
  Write("b.bmp");
  Write("c.bmp");
  std::string dropped = dir.File("b.bmp");
  ReportRun(RunViewer({}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    host::testing::DropFile(vimora::viewer.hwndFrame, dropped);
    TitleBecomes(c, std::string("B.BMP") + kFacts, "the drop");
    PressKey(VK_RIGHT);
    TitleBecomes(c, std::string("C.BMP") + kFacts + "  (3/3)", "Right after the drop");
    CloseViewer();
  }));
}

TEST_F(BrowseTest, AFolderGivenOpensItsFirstPicture) {
  Write("b2.bmp");
  Write("b10.bmp");
  ReportRun(RunViewer({HostPath(dir.path())}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    TitleBecomes(c, std::string("B2.BMP") + kFacts, "start");
    PressKey(VK_END);
    TitleBecomes(c, std::string("B10.BMP") + kFacts + "  (2/2)", "End");
    CloseViewer();
  }));
}

TEST_F(BrowseTest, OnePictureAloneHasNoPlaceInItsTitle) {
  Write("only.bmp");
  ReportRun(RunViewer({Host("only.bmp")}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    TitleBecomes(c, std::string("ONLY.BMP") + kFacts, "start");
    PressKey(VK_RIGHT);
    WaitIdle();
    c.ExpectEq(std::string("ONLY.BMP") + kFacts, Title(), "Right with nothing else");
    CloseViewer();
  }));
}

// A picture of distinct pels: pel (x, y) is (x * 5, y * 7, 200).
TestImage Pattern(int w, int h) {
  TestImage t = SolidImage(w, h, 24, 0);
  int stride = (24 * w + 31) / 32 * 4;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *p = &t.pixels[size_t(y) * size_t(stride) + size_t(x) * 3];
      p[0] = 200, p[1] = uint8_t(y * 7), p[2] = uint8_t(x * 5);
    }
  return t;
}
uint32_t PatternPel(int x, int y) { return uint32_t(x * 5) << 16 | uint32_t(y * 7 % 256) << 8 | 200; }

// Actual size shows every pel once; zoomed in two steps each pel is a sharp 2 x 2 square; Fit
// and a new picture come back to the fit view.
TEST_F(BrowseTest, ActualSizeAndZoomShowThePelsOfTheFile) {
  ASSERT_TRUE(WriteImage(dir.File("pattern.bmp"), Pattern(40, 30)));
  ReportRun(RunViewer({Host("pattern.bmp")}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(SizeClient(200, 150), "client sized")) return CloseViewer();
    c.Expect(IsChecked(IDM_FIT), "Fit to window checked at start");
    host::testing::TypeChar('1');
    WaitIdle();
    c.Expect(IsChecked(IDM_ACTUALSIZE) && !IsChecked(IDM_FIT), "Actual size checked");
    // Centred: the image's lower-left pel at (80, 60).
    int bad = 0;
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 40; x++) bad += ClientPixel(80 + x, 60 + y) != PatternPel(x, y);
    c.ExpectEq(0, bad, "pels differing from the file at actual size");
    host::testing::TypeChar('=');
    host::testing::TypeChar('+');
    WaitIdle();
    bad = 0;
    for (int y = 0; y < 60; y++)
      for (int x = 0; x < 80; x++) bad += ClientPixel(60 + x, 45 + y) != PatternPel(x / 2, y / 2);
    c.ExpectEq(0, bad, "pels differing from 2 x 2 squares at 200 %");
    host::testing::TypeChar('-');
    host::testing::TypeChar('-');
    host::testing::TypeChar('0');
    WaitIdle();
    c.Expect(IsChecked(IDM_FIT), "Fit to window checked again");
    CloseViewer();
  }));
}

// Zoomed beyond the window the arrows pan (and Page Down still steps); a new picture starts in
// the fit view.
TEST_F(BrowseTest, ArrowsPanAZoomedPictureAndANewPictureStartsInFit) {
  ASSERT_TRUE(WriteImage(dir.File("a.bmp"), Pattern(40, 30)));
  ASSERT_TRUE(WriteImage(dir.File("b.bmp"), Pattern(40, 30)));
  ReportRun(RunViewer({Host("a.bmp")}, {}, [](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(SizeClient(100, 80), "client sized")) return CloseViewer();
    for (int i = 0; i < 6; i++) host::testing::TypeChar('+');  // from the fit's 2.5 x to 16 x
    WaitIdle();
    uint32_t centre = ClientPixel(50, 40);
    for (int i = 0; i < 3; i++) PressKey(VK_LEFT);
    WaitIdle();
    c.Expect(ClientPixel(50, 40) != centre, "Left panned the picture");
    for (int i = 0; i < 3; i++) PressKey(VK_RIGHT);
    WaitIdle();
    c.ExpectEq(centre, ClientPixel(50, 40), "Right panned it back");
    c.Expect(vimora::viewer.viewMode == vimora::VIEW_ZOOM, "still zoomed");
    PressKey(VK_PAGEDOWN);
    TitleBecomes(c, std::string("B.BMP - 40x30x 24 bit color  (2/2)"), "Page Down steps");
    c.Expect(IsChecked(IDM_FIT) || vimora::viewer.viewMode == vimora::VIEW_FIT, "the new picture is fitted");
    CloseViewer();
  }));
}

}  // namespace

namespace {

// The file read over a background, as 0x00RRGGBB pels, rows bottom-up.
std::vector<uint32_t> ReadOver(const std::string &hostName, const char *background, int *w, int *h) {
  std::string text = hostName + ",errok background=" + background;
  GbmImageHeader header;
  GbmPaletteEntry palette[256];
  BYTE *pixels = nullptr;
  std::vector<uint32_t> pels;
  if (vimora::ReadImageFile(text.c_str(), &header, palette, &pixels) != 0) return pels;
  *w = header.w, *h = header.h;
  int stride = (int)vimora::ImageStride(header.w, header.bpp);
  for (int y = 0; y < header.h; y++)
    for (int x = 0; x < header.w; x++) {
      const BYTE *row = pixels + stride * y;
      if (header.bpp == 24) {
        pels.push_back(uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x]);
      } else {
        const GbmPaletteEntry &p = palette[row[x]];  // 8-bit files only here
        pels.push_back(uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b);
      }
    }
  hostrt::free(pixels);
  return pels;
}

bool Near(uint32_t a, uint32_t b) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > 1) return false;
  return true;
}

// Transparent pels show the window's colour in the fit view (here under Shrink only, at the
// picture's size) and a mid-grey checkerboard at actual size: for a pel of alpha a over black
// B and over white W, B + (W - B) * board / 255.
TEST(Transparency, FitShowsTheWindowColourAndActualSizeTheCheckerboard) {
  for (const char *file : {"basn6a08.png", "tbbn3p08.png"}) {
    std::string host = HostPath(std::string(VIMORA_TESTDATA) + "/pngsuite/" + file);
    ReportRun(RunViewer({host}, {}, [&](Checks &c) {
      if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
      if (!c.Expect(SizeClient(100, 100), "client sized")) return CloseViewer();
      int w = 0, h = 0;
      std::vector<uint32_t> white = ReadOver(host, "ffffff", &w, &h);
      std::vector<uint32_t> black = ReadOver(host, "000000", &w, &h);
      if (!c.Expect(!white.empty() && white.size() == black.size(), file)) return CloseViewer();
      int x0 = (100 - w) / 2, y0 = (100 - h) / 2;
      host::testing::TypeChar('s');
      WaitIdle();
      int bad = 0, seen = 0;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) bad += !Near(ClientPixel(x0 + x, y0 + y), white[size_t(y * w + x)]);
      c.ExpectEq(0, bad, std::string(file) + ": pels not over the window's colour in the fit");
      host::testing::TypeChar('1');
      WaitIdle();
      bad = 0;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          uint32_t b = black[size_t(y * w + x)], wh = white[size_t(y * w + x)], want = 0;
          uint32_t board = ((x / 8 + y / 8) & 1) ? 0x99 : 0x66;
          for (int s = 0; s < 24; s += 8) {
            uint32_t cb = (b >> s) & 255, cw = (wh >> s) & 255;
            want |= (cb + ((cw - cb) * board + 127) / 255) << s;
          }
          bad += !Near(ClientPixel(x0 + x, y0 + y), want);
          seen += b != wh;
        }
      c.Expect(seen > 0, std::string(file) + " has transparent pels");
      c.ExpectEq(0, bad, std::string(file) + ": pels not over the checkerboard at actual size");
      CloseViewer();
    }));
  }
}

}  // namespace

namespace {

// The suite's four-frame animation (2 x 2 pels, half a second a frame, for ever) plays in the
// window at actual size: each frame of its conf shows, in order, twice round; with ",index=1"
// the picture stays the still of frame 1.
TEST(Animation, AGifPlaysItsFramesInOrderAndAnIndexStaysStill) {
  std::string dir = std::string(VIMORA_TESTDATA) + "/gifsuite/";
  std::vector<std::vector<uint32_t>> frames;
  for (int n = 0; n < 4; n++) {
    std::ifstream f(dir + "animation." + std::to_string(n) + ".rgba", std::ios::binary);
    std::vector<uint32_t> pels;
    unsigned char p[4];
    while (f.read(reinterpret_cast<char *>(p), 4)) pels.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    frames.push_back(pels);
  }
  ASSERT_EQ(4u * 4u, frames[0].size() + frames[1].size() + frames[2].size() + frames[3].size());
  auto shown = [] {  // the 2 x 2 picture centred in a 100 x 100 client, rows top-down
    return std::vector<uint32_t>{ClientPixel(49, 50), ClientPixel(50, 50), ClientPixel(49, 49), ClientPixel(50, 49)};
  };
  std::string host = HostPath(dir + "animation.gif");
  ReportRun(RunViewer({host}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(SizeClient(100, 100), "client sized")) return CloseViewer();
    c.Expect(IsChecked(IDM_ANIMATE), "Animate checked");
    host::testing::TypeChar('1');
    for (int round = 0; round < 2; round++)
      for (int n = 0; n < 4; n++) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (shown() != frames[size_t(n)] && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.Expect(shown() == frames[size_t(n)], "frame " + std::to_string(n) + " of round " + std::to_string(round));
      }
    CloseViewer();
  }));
  ReportRun(RunViewer({host + ",index=1"}, {}, [&](Checks &c) {
    if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
    if (!c.Expect(SizeClient(100, 100), "client sized")) return CloseViewer();
    host::testing::TypeChar('1');
    WaitIdle();
    c.Expect(shown() == frames[1], "index=1 shows frame 1");
    CloseViewer();
  }));
}

}  // namespace

namespace {

// Every pel of the client, rows bottom-up.
std::vector<uint32_t> ClientPels() {
  RECTL r;
  WinQueryWindowRect(vimora::viewer.hwndClient, &r);
  std::vector<uint32_t> pels;
  for (int y = 0; y < r.yTop; y++)
    for (int x = 0; x < r.xRight; x++) pels.push_back(ClientPixel(x, y));
  return pels;
}

}  // namespace

// A frame that changes a small part of the picture repaints that part (with the pels the
// filter blends it into) and leaves the window as a whole repaint would show it: enlarged,
// reduced and zoomed, for changes at the corners, the edges and inside.
TEST(Animation, AFrameRepaintsWhatItChangesAsAWholeRepaintWould) {
  const int w = 60, h = 40;
  std::vector<giftest::Frame> frames;
  giftest::Frame screen{0, 0, w, h, {}};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) screen.indices.push_back(uint8_t((x * 3 + y * 5) % 200));
  frames.push_back(screen);
  const int places[][2] = {{0, 0}, {53, 35}, {20, 10}, {30, 0}, {0, 30}, {26, 17}, {53, 0}};
  for (int i = 0; i < 7; i++) {
    giftest::Frame patch{places[i][0], places[i][1], 7, 5, {}};
    for (int k = 0; k < 35; k++) patch.indices.push_back(uint8_t(200 + (i * 7 + k) % 56));
    frames.push_back(patch);
  }
  TempDir dir;
  const std::string file = dir.File("patches.gif");
  {
    std::vector<uint8_t> bytes = giftest::Animation(w, h, 8, frames, {});
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
  }
  struct View {
    const char *what;
    int cx, cy;
    char key;  // typed after sizing: '+' zooms in
  } views[] = {{"fit, enlarged", 150, 110, 0}, {"fit, reduced", 37, 29, 0}, {"zoomed in", 90, 70, '+'}};
  for (const View &view : views) {
    SCOPED_TRACE(view.what);
    ReportRun(RunViewer({HostPath(file)}, {}, [&](Checks &c) {
      if (!c.Expect(WaitForStart(), "no frame shown")) return CloseViewer();
      if (!c.Expect(SizeClient(view.cx, view.cy), "client sized")) return CloseViewer();
      if (view.key != 0) host::testing::TypeChar(view.key);
      WaitIdle();
      std::vector<uint32_t> before = ClientPels();
      for (int n = 0; n < 8; n++) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<uint32_t> now = ClientPels();
        while (now == before && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          now = ClientPels();
        }
        if (!c.Expect(now != before, "a frame changed the window")) break;
        Command(IDM_ANIMATE);  // paused on the frame shown
        WaitIdle();
        std::vector<uint32_t> painted = ClientPels();
        WinInvalidateRect(vimora::viewer.hwndClient, NULL, FALSE);
        WaitIdle();
        c.Expect(ClientPels() == painted, "frame change " + std::to_string(n) + " shows as a whole repaint does");
        before = painted;
        Command(IDM_ANIMATE);
      }
      CloseViewer();
    }));
  }
}
