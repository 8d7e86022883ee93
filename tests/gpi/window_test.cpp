// Drawing into windows: a presentation space on a window device context draws into the window's
// surface at its place, clipped to the window, never outside it.
#include <gtest/gtest.h>

#include <functional>

#include "internal/surface.h"
#include "support.h"
#include "testing.h"

using namespace gpitest;

namespace {

// Each test draws through presentation spaces and then reads the surface's pels back to compare
// them with values worked out on its own. SetUp makes a 120 by 80 top-level window with a 50 by 30
// child at (20, 10), looks up the surface the top-level window draws into, and blackens it, so a
// pel nobody drew reads 0. Drawing in the child is looked for in that same surface, at the child's
// offset. WindowSpace gives the space to draw with, which the test must destroy itself, while Fill
// and Pel go straight to the pels under the surface's lock.
class WindowDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    WinRegisterClass(hab_, "GpiTestWindow", WinDefWindowProc, 0, 0);
  }
  void SetUp() override {
    top_ = WinCreateWindow(HWND_DESKTOP, "GpiTestWindow", "gpi", WS_VISIBLE, 100, 100, 120, 80, NULLHANDLE, HWND_TOP,
                           1, nullptr, nullptr);
    // A fatal assert in SetUp skips the test body but still runs TearDown, which is why TearDown
    // checks top_ before destroying it.
    ASSERT_NE(top_, NULLHANDLE);
    child_ = WinCreateWindow(top_, "GpiTestWindow", "", WS_VISIBLE, 20, 10, 50, 30, top_, HWND_TOP, 2, nullptr,
                             nullptr);
    ASSERT_NE(child_, NULLHANDLE);
    ASSERT_TRUE(host::QueryDrawTarget(top_, &topTarget_));
    ASSERT_TRUE(topTarget_.surface);
    Fill(0x000000);
  }
  void TearDown() override {
    // Destroying the top-level window takes the child with it, so child_ needs no call of its own.
    if (top_) WinDestroyWindow(top_);
  }
  void Fill(uint32_t rgb) {
    std::lock_guard<std::mutex> lock(topTarget_.surface->mutex);
    // This overwrites the whole surface, including whatever lies outside the window's bounds, and
    // does so without any drawing call.
    std::fill(topTarget_.surface->pixels.begin(), topTarget_.surface->pixels.end(), rgb);
  }
  // A pel of the top-level window, in its own coordinates.
  uint32_t Pel(int x, int y) {
    host::Surface &s = *topTarget_.surface;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Rows count from the bottom, as window coordinates do. With bounds starting at (100, 100) in
    // a surface 800 wide, Pel(2, 1) reads index 101 * 800 + 102 = 80902. Nothing checks the range,
    // so x and y must stay within the window.
    return s.pixels[size_t(topTarget_.bounds.yBottom + y) * s.width + size_t(topTarget_.bounds.xLeft + x)];
  }
  HPS WindowSpace(HWND hwnd) {
    SIZEL page{0, 0};
    // GPIA_ASSOC ties the space to the device context at creation, and PU_PELS makes one unit one
    // pel, so the tests can give coordinates directly in window pels.
    return GpiCreatePS(hab_, WinOpenWindowDC(hwnd), &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
  }

  // The anchor block and message queue are made once for the suite and shared by its tests; the
  // windows are made anew for each test.
  static HAB hab_;
  static HMQ hmq_;
  HWND top_ = NULLHANDLE, child_ = NULLHANDLE;
  host::DrawTarget topTarget_;
};
HAB WindowDrawing::hab_ = NULLHANDLE;
HMQ WindowDrawing::hmq_ = NULLHANDLE;

TEST_F(WindowDrawing, StretchIntoAChildLandsAtItsPlaceAndStaysInsideIt) {
  MemorySpace image;
  Pixels px = RandomPixels(13, 7, 24, 4);
  ASSERT_NE(Load(image, px, {}), NULLHANDLE);
  HPS hps = WindowSpace(child_);
  ASSERT_NE(hps, NULLHANDLE);
  EXPECT_EQ(WinOpenWindowDC(child_), WinOpenWindowDC(child_));  // one device context per window
  uint64_t before = topTarget_.surface->changes.load();
  // The first two points are the target corners and the last two the source corners: 13 by 7 pels
  // stretched to 240 by 240, starting 40 pels left of and below the child's origin.
  POINTL pts[4] = {{-40, -40}, {200, 200}, {0, 0}, {13, 7}};  // far larger than the child
  ASSERT_EQ(GpiBitBlt(hps, image.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_GT(topTarget_.surface->changes.load(), before);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      bool inside = x >= 20 && x < 70 && y >= 10 && y < 40;
      // Outside the child the expected pel stays 0, so a stretch that spills into the parent fails
      // here as well.
      uint32_t want = 0;
      if (inside && !NearestMode()) {
        // The sums turn a top-level position into one within the stretched target. At x = 20 the
        // child's column is 0, which is column 40 of 240; at x = 69 it is column 89. Smoothed pels
        // are compared through Near with 1 as its last argument, the others exactly.
        want = SmoothPel([&](int sx, int sy) { return px.Get(sx, sy); }, 13, 7, 240, 240, x - 20 + 40, y - 10 + 40);
        ASSERT_PRED3(Near, Pel(x, y), want, 1) << x << "," << y;
        continue;
      }
      if (inside) want = px.Get(NearestSource(x - 20 + 40, 240, 13), NearestSource(y - 10 + 40, 240, 7));
      ASSERT_EQ(Pel(x, y), want) << x << "," << y;
    }
  GpiDestroyPS(hps);
}

TEST_F(WindowDrawing, EightBitImageIsCopiedOneToOneInItsOwnColours) {
  MemorySpace image;
  Pixels px = RandomPixels(120, 80, 8, 6);
  std::vector<uint32_t> colors = RandomColors(256, 12);
  ASSERT_NE(Load(image, px, colors), NULLHANDLE);
  HPS hps = WindowSpace(top_);
  // With three points the source has the target's size and only its lower left corner is given, so
  // no scaling takes part.
  POINTL pts[3] = {{0, 0}, {120, 80}, {0, 0}};
  ASSERT_EQ(GpiBitBlt(hps, image.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  for (int y = 0; y < 80; y += 7)
    for (int x = 0; x < 120; x += 3) {
      if (x >= 20 && x < 70 && y >= 10 && y < 40) continue;  // the child covers this part
      // At 8 bits a pixel holds an index, so the expected pel is the image's own colour table
      // entry and not the index.
      ASSERT_EQ(Pel(x, y), colors[px.Get(x, y)]) << x << "," << y;
    }
  GpiDestroyPS(hps);
}

TEST_F(WindowDrawing, RepeatedUnscaledCopiesOfATrueColourImageShowItsCurrentBits) {
  // The third and later copies come from the image's window-format copy; a change to the bits
  // in between must show in the next copy.
  MemorySpace image;
  Pixels px = RandomPixels(120, 80, 24, 9);
  ASSERT_NE(Load(image, px, {}), NULLHANDLE);
  HPS hps = WindowSpace(top_);
  // The target is 100 by 60, so the source runs from (7, 9) to (107, 69), inside the image. Window
  // pel (5, 3) shows image pel (7, 9).
  POINTL pts[3] = {{5, 3}, {105, 63}, {7, 9}};  // a part of the image, off its origin
  // px is captured by reference, so the check follows later changes to it. A fatal assert in here
  // ends only the lambda, and the test goes on to the next copy.
  auto expectShown = [&](const char *when) {
    SCOPED_TRACE(when);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) {
        if (x >= 20 && x < 70 && y >= 10 && y < 40) continue;  // the child covers this part
        bool inside = x >= 5 && x < 105 && y >= 3 && y < 63;
        ASSERT_EQ(Pel(x, y), inside ? px.Get(x - 5 + 7, y - 3 + 9) : 0u) << x << "," << y;
      }
  };
  for (const char *when : {"first copy", "second copy", "third copy", "fourth copy"}) {
    // Clearing before each copy keeps a blit that draws nothing from passing on the pels of the
    // one before.
    Fill(0);
    ASSERT_EQ(GpiBitBlt(hps, image.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    expectShown(when);
  }
  // New bits for some rows, through the bits call and through drawing into the image.
  for (int y = 20; y < 30; ++y)
    for (int x = 0; x < 120; ++x) px.Set(x, y, uint32_t(x * 2 + y * 0x10100));
  Info d = Describe(120, 80, 24, {});
  // The result is the number of rows set, here the 10 rows starting at row 20.
  ASSERT_EQ(GpiSetBitmapBits(image.hps, 20, 10, px.Row(20), d.info()), 10);
  for (const char *when : {"copy after new bits", "copy after that", "and again"}) {
    Fill(0);
    ASSERT_EQ(GpiBitBlt(hps, image.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    expectShown(when);
  }
  MemorySpace other;
  Pixels fresh = RandomPixels(120, 80, 24, 10);
  ASSERT_NE(Load(other, fresh, {}), NULLHANDLE);
  POINTL whole[4] = {{0, 0}, {120, 80}, {0, 0}, {120, 80}};
  ASSERT_EQ(GpiBitBlt(image.hps, other.hps, 4, whole, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  // The expected pels must change along with the image before expectShown runs again.
  px = fresh;
  Fill(0);
  ASSERT_EQ(GpiBitBlt(hps, image.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  expectShown("copy after a blit into the image");
  GpiDestroyPS(hps);
}

// Fills made while painting wait for the copy that follows and are drawn with its rows: what
// the window shows after the paint is what the same calls give drawn one by one outside a
// paint, clipped to the update region; and anything that reads the pels meanwhile sees them.
TEST_F(WindowDrawing, FillsInAPaintShowAsIfDrawnAtOnce) {
  MemorySpace image, small;
  Pixels px = RandomPixels(120, 80, 24, 21);
  ASSERT_NE(Load(image, px, {}), NULLHANDLE);
  Pixels tiny = RandomPixels(30, 20, 24, 22);
  ASSERT_NE(Load(small, tiny, {}), NULLHANDLE);
  HPS hps = WindowSpace(top_);
  auto fill = [&](RECTL r, LONG color) { ASSERT_TRUE(WinFillRect(hps, &r, color)); };
  // The points a and b are the target corners in the window, and at is the source corner in the
  // image.
  auto copy = [&](HPS from, POINTL a, POINTL b, POINTL at) {
    POINTL pts[3] = {a, b, at};
    ASSERT_EQ(GpiBitBlt(hps, from, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  };
  auto stretch = [&]() {
    // The small image is 30 by 20 and the target 90 by 60, so it grows three times each way.
    POINTL pts[4] = {{10, 10}, {100, 70}, {0, 0}, {30, 20}};
    ASSERT_EQ(GpiBitBlt(hps, small.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  };
  struct Case {
    const char *name;
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"margins, then the picture between them",
       [&] {
         fill({0, 0, 15, 80}, CLR_RED);
         fill({105, 0, 120, 80}, CLR_RED);
         copy(image.hps, {15, 0}, {105, 80}, {15, 0});
       }},
      {"the whole window, then a picture over part of it",
       [&] {
         fill({0, 0, 120, 80}, CLR_BLUE);
         copy(image.hps, {10, 5}, {100, 60}, {3, 4});
       }},
      {"overlapping fills, the later over the earlier, a copy over rows of neither",
       [&] {
         fill({0, 0, 60, 30}, CLR_RED);
         // The two fills share columns 30 to 59 and rows 10 to 29, which must end up green. The
         // copy takes rows 50 to 79, so no fill shares a row with it.
         fill({30, 10, 120, 40}, CLR_GREEN);
         copy(image.hps, {0, 50}, {120, 80}, {0, 0});
       }},
      {"a fill after the copy covers it",
       [&] {
         copy(image.hps, {0, 0}, {120, 80}, {0, 0});
         // Order matters here: this fill must not slip under the copy made before it.
         fill({40, 20, 90, 70}, CLR_YELLOW);
       }},
      {"a fill, then a copy that falls wholly outside the window",
       [&] {
         fill({0, 0, 120, 80}, CLR_RED);
         // The target lies beyond the 120 by 80 window, so the copy has no visible rows for the
         // fill to go with, yet the fill must still appear.
         copy(image.hps, {200, 200}, {260, 240}, {0, 0});
       }},
      {"a fill, then a stretch",
       [&] {
         fill({0, 0, 120, 80}, CLR_CYAN);
         stretch();
       }},
      {"a fill, then text over it",
       [&] {
         fill({0, 0, 120, 80}, CLR_WHITE);
         POINTL at{2, 40};
         // Text is no copy, so a fill still waiting has to reach the surface before the characters
         // do, or it would cover them.
         ASSERT_EQ(GpiCharStringAt(hps, &at, 4, "Wide"), GPI_OK);
       }},
  };
  auto snapshot = [&] {
    std::vector<uint32_t> pels;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) pels.push_back(Pel(x, y));
    return pels;
  };
  const RECTL updates[] = {{0, 0, 120, 80}, {8, 12, 70, 50}};
  for (const Case &c : cases)
    for (const RECTL &update : updates) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(update.xRight == 120 ? "whole window invalid" : "part of the window invalid");
      // The picture's first copy converts its pels, later ones use its copy in the window's
      // format; the last round reads the pels while the paint is still going on.
      for (int round = 0; round < 4; ++round) {
        const bool readDuring = round == 3;
        Fill(0x123456);
        c.draw();
        // The same calls made outside a paint give the reference picture.
        std::vector<uint32_t> want = snapshot();
        for (int y = 0; y < 80; ++y)
          for (int x = 0; x < 120; ++x)
            if (x < update.xLeft || x >= update.xRight || y < update.yBottom || y >= update.yTop)
              want[size_t(y) * 120 + x] = 0x123456;
        Fill(0x123456);
        RECTL invalid = update;
        ASSERT_TRUE(WinInvalidateRect(top_, &invalid, FALSE));
        RECTL paint;
        HPS ps = WinBeginPaint(top_, NULLHANDLE, &paint);
        ASSERT_NE(ps, NULLHANDLE);
        // The cases draw through hps and not through ps, so the paint's update region has to clip
        // that space too.
        c.draw();
        // Rounds that don't read during the paint keep the wanted pels here, so the second
        // comparison below holds for them without a reading.
        std::vector<uint32_t> during = want;
        if (readDuring)
          for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x) during[size_t(y) * 120 + x] = host::testing::PixelAt(top_, x, y);
        ASSERT_TRUE(WinEndPaint(ps));
        std::vector<uint32_t> got = snapshot();
        for (int y = 0; y < 80; ++y)
          for (int x = 0; x < 120; ++x) {
            // Both comparisons wait until the paint has ended, since a fatal assert returns from
            // the test and would leave the paint open.
            ASSERT_EQ(got[size_t(y) * 120 + x], want[size_t(y) * 120 + x]) << "round " << round << " at " << x << "," << y;
            ASSERT_EQ(during[size_t(y) * 120 + x], want[size_t(y) * 120 + x]) << "read in the paint, round " << round << " at " << x << "," << y;
          }
      }
    }
  GpiDestroyPS(hps);
}

TEST_F(WindowDrawing, FillAndTextGoWhereTheyAreToldInTheSpacesColours) {
  HPS hps = WindowSpace(top_);
  RECTL r{0, 0, 10, 5};
  ASSERT_TRUE(WinFillRect(hps, &r, CLR_RED));
  EXPECT_EQ(Pel(0, 0), 0xFF0000u);
  EXPECT_EQ(Pel(9, 4), 0xFF0000u);
  // The rectangle's right edge is exclusive: column 9 is the last red one and column 10 keeps the
  // black from SetUp.
  EXPECT_EQ(Pel(10, 4), 0u);
  FONTMETRICS fm{};
  ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
  ASSERT_TRUE(GpiSetBackMix(hps, BM_OVERPAINT));
  ASSERT_TRUE(GpiSetColor(hps, CLR_BLACK));
  ASSERT_TRUE(GpiSetBackColor(hps, CLR_WHITE));
  POINTL at{0, 80 - fm.lMaxBaselineExt};  // the paint's notice line
  const char *text = "Re-scaling";
  ASSERT_EQ(GpiCharStringAt(hps, &at, LONG(std::strlen(text)), text), GPI_OK);
  // The overpainted box spans the text's width from descender to ascender.
  EXPECT_EQ(Pel(1, at.y - fm.lMaxDescender), 0xFFFFFFu);
  EXPECT_EQ(Pel(1, at.y + fm.lMaxAscender - 1), 0xFFFFFFu);
  EXPECT_NE(Pel(1, at.y + fm.lMaxAscender), 0xFFFFFFu);
  bool ink = false;
  for (int x = 0; x < 100 && !ink; ++x)
    for (int y = at.y; y < at.y + fm.lMaxAscender && !ink; ++y) ink = Pel(x, y) == 0;
  EXPECT_TRUE(ink);
  GpiDestroyPS(hps);
}

}  // namespace
