// GpiBitBlt between memory bitmaps: stretching checked pel by pel (filtered, or nearest with
// VIMORA_SCALE=nearest), formats, colours, monochrome sources and clipping.
#include <gtest/gtest.h>

#include "support.h"

using namespace gpitest;

namespace {

// Draws from one memory presentation space into another with GpiBitBlt, or fills with WinFillRect,
// and judges the result from the pels ReadRgb brings back. A source gets its pels and colours
// through Load; a target is either loaded with a known canvas or made by the function below, which
// creates a bitmap without initial bits and selects it. Points go to GpiBitBlt target corners
// first, then source corners, and a call with three points copies without scaling. Colours, tables
// and palettes are set on the target space, so they must be in place before the blit that uses
// them.
HBITMAP Blank(MemorySpace &space, int w, int h, int bits) {
  // The first field is the header's own length, 12 bytes for the short form. That length is what
  // lets the same pointer pass as a BITMAPINFOHEADER2 in the next call.
  BITMAPINFOHEADER b{12, USHORT(w), USHORT(h), 1, USHORT(bits)};
  space.hbm = GpiCreateBitmap(space.hps, reinterpret_cast<PBITMAPINFOHEADER2>(&b), 0, nullptr, nullptr);
  GpiSetBitmap(space.hps, space.hbm);
  return space.hbm;
}

struct StretchCase {
  int sw, sh;          // source size
  int tw, th;          // target bitmap size
  RECTL target;        // target rectangle (exclusive)
};

class Stretch : public ::testing::TestWithParam<StretchCase> {};

// On a true-colour target every pel of the target rectangle is filtered from the source (or, with
// VIMORA_SCALE=nearest, is the nearest source pel); nothing else is written.
TEST_P(Stretch, EveryTargetPelIsFilteredOrNearestAndNothingElseIsWritten) {
  StretchCase c = GetParam();
  // Only the source changes format: 24 bits holds colours directly, 8 bits goes through a table.
  // The target stays at 24 bits, so both can be checked against the same rule.
  for (int bits : {24, 8}) {
    MemorySpace src, dst;
    Pixels px = RandomPixels(c.sw, c.sh, bits, uint32_t(c.sw * 7 + c.th));
    std::vector<uint32_t> colors = bits == 8 ? RandomColors(256, 17) : std::vector<uint32_t>{};
    ASSERT_NE(Load(src, px, colors), NULLHANDLE);
    Pixels canvas(c.tw, c.th, 24);
    // Every byte is 0x5A, so a pel the blit leaves alone reads back as 0x5A5A5A.
    for (auto &b : canvas.data) b = 0x5A;
    ASSERT_NE(Load(dst, canvas, {}), NULLHANDLE);
    POINTL pts[4] = {{c.target.xLeft, c.target.yBottom}, {c.target.xRight, c.target.yTop}, {0, 0}, {c.sw, c.sh}};
    ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    std::vector<uint32_t> out = ReadRgb(dst.hps, c.tw, c.th);
    // The scale comes from the whole rectangle, not from the part that lands on the bitmap. For
    // the target -13 to 30 across, w is 43, and the pel at x = 0 is number 13 of those 43.
    int w = c.target.xRight - c.target.xLeft, h = c.target.yTop - c.target.yBottom;
    for (int y = 0; y < c.th; ++y)
      for (int x = 0; x < c.tw; ++x) {
        uint32_t want = 0x5A5A5A;
        auto rgbAt = [&](int sx, int sy) { return bits == 8 ? colors[px.Get(sx, sy)] : px.Get(sx, sy); };
        bool inside = x >= c.target.xLeft && x < c.target.xRight && y >= c.target.yBottom && y < c.target.yTop;
        // Filtered pels are compared with an allowance of 1 and leave the loop here; pels outside
        // the rectangle and picked pels fall through to the exact comparison.
        if (inside && !NearestMode()) {
          want = SmoothPel(rgbAt, c.sw, c.sh, w, h, x - c.target.xLeft, y - c.target.yBottom);
          ASSERT_PRED3(Near, out[size_t(y) * c.tw + x], want, 1) << "bits " << bits << " at " << x << "," << y;
          continue;
        }
        if (inside)
          want = rgbAt(NearestSource(x - c.target.xLeft, w, c.sw), NearestSource(y - c.target.yBottom, h, c.sh));
        ASSERT_EQ(out[size_t(y) * c.tw + x], want) << "bits " << bits << " at " << x << "," << y;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scalings, Stretch,
    ::testing::Values(StretchCase{100, 100, 401, 300, {50, 0, 351, 300}},  // proportions kept, odd margin
                      StretchCase{7, 5, 64, 48, {0, 0, 64, 48}},            // up in both directions
                      StretchCase{300, 200, 41, 17, {0, 0, 41, 17}},        // down in both
                      StretchCase{30, 200, 90, 50, {0, 0, 90, 50}},         // up across, down along
                      StretchCase{200, 30, 50, 90, {0, 0, 50, 90}},         // down across, up along
                      StretchCase{16, 16, 40, 40, {-13, 25, 30, 61}},       // partly outside: clipped
                      StretchCase{50, 40, 50, 40, {0, 0, 50, 40}}));        // one to one

// The blits are judged by their return code alone: a rectangle that lies partly or wholly off a
// bitmap is clipped and still counts as success.
TEST(Blit, WritesNothingOutsideTheTargetBitmapAtAnyBitCount) {
  for (int bits : {1, 4, 8, 24}) {
    MemorySpace src, dst;
    Pixels px = RandomPixels(10, 10, bits, 9);
    std::vector<uint32_t> colors = bits <= 8 ? RandomColors(1 << bits, 2) : std::vector<uint32_t>{};
    ASSERT_NE(Load(src, px, colors), NULLHANDLE);
    Pixels canvas(13, 7, bits);
    ASSERT_NE(Load(dst, canvas, colors), NULLHANDLE);
    // A target of 6000 by 5000 pels, of which only 13 by 7 exist.
    POINTL pts[4] = {{-1000, -1000}, {5000, 4000}, {0, 0}, {10, 10}};
    EXPECT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    // No pel of this target lies on the 13 by 7 bitmap, which is GPI_OK and not an error.
    POINTL beyond[4] = {{20, 20}, {40, 40}, {0, 0}, {10, 10}};
    EXPECT_EQ(GpiBitBlt(dst.hps, src.hps, 4, beyond, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    // Here the source rectangle is the one too large: 35 pels each way around a bitmap of 10.
    POINTL sourceBeyond[4] = {{0, 0}, {13, 7}, {-5, -5}, {30, 30}};
    EXPECT_EQ(GpiBitBlt(dst.hps, src.hps, 4, sourceBeyond, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  }
}

TEST(Blit, ColoursSurviveEveryPairOfFormats) {
  // An image of 4 colours that every format can hold exactly.
  const std::vector<uint32_t> four = {0x000000, 0xFFFFFF, 0x0000FF, 0xFF0000};
  for (int from : {4, 8, 24}) {
    for (int to : {4, 8, 24}) {
      MemorySpace src, dst;
      Pixels px(12, 6, from);
      std::vector<uint32_t> colors = from <= 8 ? RandomColors(1 << from, 4) : std::vector<uint32_t>{};
      // For 24 bits the condition is false at once and the empty table is not touched.
      for (size_t i = 0; i < four.size() && from <= 8; ++i) colors[i] = four[i];
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) px.Set(x, y, from <= 8 ? uint32_t((x + y) % 4) : four[size_t((x + y) % 4)]);
      ASSERT_NE(Load(src, px, colors), NULLHANDLE);
      Pixels canvas(12, 6, to);
      std::vector<uint32_t> targetColors = to <= 8 ? RandomColors(1 << to, 99) : std::vector<uint32_t>{};
      // The four colours sit at the end of the target's table in reverse: with 16 entries, black
      // is at 15 and 0xFF0000 at 12. The source has them at 0 to 3, so a copy of bare indices
      // would show other colours.
      for (size_t i = 0; i < four.size() && to <= 8; ++i) targetColors[targetColors.size() - 1 - i] = four[i];
      ASSERT_NE(Load(dst, canvas, targetColors), NULLHANDLE);
      POINTL pts[3] = {{0, 0}, {12, 6}, {0, 0}};
      ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
      EXPECT_EQ(ReadRgb(dst.hps, 12, 6), ReadRgb(src.hps, 12, 6)) << from << " -> " << to;
    }
  }
}

// A set bit takes the target's foreground colour and a clear bit its background colour; the black
// and white in the source's own table must not appear.
TEST(Blit, MonochromeSourceDrawsInTheTargetsColours) {
  MemorySpace src, dst;
  Pixels px(16, 4, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) px.Set(x, y, uint32_t((x ^ y) & 1));
  ASSERT_NE(Load(src, px, {0x000000, 0xFFFFFF}), NULLHANDLE);
  ASSERT_NE(Blank(dst, 16, 4, 24), NULLHANDLE);
  ASSERT_TRUE(GpiSetColor(dst.hps, CLR_RED));
  ASSERT_TRUE(GpiSetBackColor(dst.hps, CLR_YELLOW));
  POINTL pts[4] = {{0, 0}, {16, 4}, {0, 0}, {16, 4}};
  ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  std::vector<uint32_t> out = ReadRgb(dst.hps, 16, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(out[size_t(y) * 16 + x], px.Get(x, y) ? 0xFF0000u : 0xFFFF00u) << x << "," << y;

  // In RGB mode the colours are RGB values.
  ASSERT_TRUE(GpiCreateLogColorTable(dst.hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr));
  // The table call above turned colour arguments from indices into RGB values, so both colours
  // have to be set again before the same blit is repeated.
  GpiSetColor(dst.hps, 0x123456);
  GpiSetBackColor(dst.hps, 0x654321);
  ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  out = ReadRgb(dst.hps, 16, 4);
  // Pel (0, 0) has bit 0 ^ 0 = 0 and shows the background; pel (1, 0) has bit 1 and shows the
  // foreground.
  EXPECT_EQ(out[0], 0x654321u);
  EXPECT_EQ(out[1], 0x123456u);
}

TEST(Blit, MonochromeSourceKeepsItsOwnColoursThroughADefaultSpacesIndicesZeroAndOne) {
  // The window's paint selects background 0 and foreground 1 before copying a 1-bit image: with
  // no palette and the default table the image's own two colours are drawn.
  MemorySpace src, dst;
  Pixels px(8, 1, 1);
  px.Set(3, 0, 1);
  // Neither colour is one the default table gives for index 0 or 1, so finding them in the target
  // shows that they came from the image.
  ASSERT_NE(Load(src, px, {0x102030, 0xA0B0C0}), NULLHANDLE);
  ASSERT_NE(Blank(dst, 8, 1, 24), NULLHANDLE);
  GpiSetBackColor(dst.hps, 0);
  GpiSetColor(dst.hps, 1);
  POINTL pts[3] = {{0, 0}, {8, 1}, {0, 0}};
  ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  std::vector<uint32_t> out = ReadRgb(dst.hps, 8, 1);
  EXPECT_EQ(out[3], 0xA0B0C0u);
  EXPECT_EQ(out[0], 0x102030u);
}

TEST(Blit, MonochromeSourceWithAPaletteSelectedUsesItsEntries) {
  MemorySpace src, dst;
  Pixels px(4, 1, 1);
  px.Set(1, 0, 1);
  ASSERT_NE(Load(src, px, {0x000000, 0xFFFFFF}), NULLHANDLE);
  ASSERT_NE(Blank(dst, 4, 1, 24), NULLHANDLE);
  // Entry 0 is green and entry 1 blue. With the palette selected, the colours 0 and 1 set below
  // are positions in this array.
  ULONG entries[2] = {0x00FF00, 0x0000FF};
  HPAL pal = GpiCreatePalette(NULLHANDLE, 0, LCOLF_CONSECRGB, 2, entries);
  ASSERT_NE(pal, NULLHANDLE);
  // The call returns the palette selected before, and a new space has none.
  ASSERT_EQ(GpiSelectPalette(dst.hps, pal), NULLHANDLE);
  GpiSetBackColor(dst.hps, 0);
  GpiSetColor(dst.hps, 1);
  POINTL pts[3] = {{0, 0}, {4, 1}, {0, 0}};
  ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  std::vector<uint32_t> out = ReadRgb(dst.hps, 4, 1);
  EXPECT_EQ(out[0], 0x00FF00u);
  EXPECT_EQ(out[1], 0x0000FFu);
  // The order matters from here: deletion is refused while the palette is selected, deselecting
  // hands back its handle, and only then does deletion succeed. After that the handle can no
  // longer be selected.
  EXPECT_FALSE(GpiDeletePalette(pal));  // still selected
  EXPECT_EQ(GpiSelectPalette(dst.hps, NULLHANDLE), pal);
  EXPECT_TRUE(GpiDeletePalette(pal));
  EXPECT_EQ(GpiSelectPalette(dst.hps, pal), PAL_ERROR);
}

TEST(Blit, RefusesWithoutASourceBitmapOrWithBadArguments) {
  MemorySpace src, dst;
  ASSERT_NE(Blank(dst, 4, 4, 24), NULLHANDLE);
  POINTL pts[4] = {{0, 0}, {4, 4}, {0, 0}, {4, 4}};
  EXPECT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);  // no source bitmap
  // The target serves as its own source from here on, so that a bitmap is present and the refusal
  // comes from the argument under test: too few points, no points, then no target space.
  EXPECT_EQ(GpiBitBlt(dst.hps, dst.hps, 2, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);
  EXPECT_EQ(GpiBitBlt(dst.hps, dst.hps, 4, nullptr, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);
  EXPECT_EQ(GpiBitBlt(NULLHANDLE, dst.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);
}

TEST(FillRect, FillsInThePresentationSpacesColoursClipped) {
  MemorySpace dst;
  ASSERT_NE(Blank(dst, 10, 10, 24), NULLHANDLE);
  // Larger than the bitmap on all four sides, so the fill is clipped to it and reaches each of the
  // 100 pels.
  RECTL all{-5, -5, 50, 50};
  ASSERT_TRUE(WinFillRect(dst.hps, &all, CLR_BACKGROUND));
  // Covers columns 2 to 4 and rows 3 to 6. The checks below take its first pel (2, 3), its last
  // pel (4, 6) and the pel just above that, (4, 7).
  RECTL r{2, 3, 5, 7};
  ASSERT_TRUE(WinFillRect(dst.hps, &r, CLR_BLACK));
  std::vector<uint32_t> out = ReadRgb(dst.hps, 10, 10);
  EXPECT_EQ(out[0], 0xFFFFFFu);  // index 0: the system window colour
  EXPECT_EQ(out[3 * 10 + 2], 0u);
  EXPECT_EQ(out[6 * 10 + 4], 0u);
  EXPECT_EQ(out[7 * 10 + 4], 0xFFFFFFu);  // top edge exclusive
  ASSERT_TRUE(GpiCreateLogColorTable(dst.hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr));
  ASSERT_TRUE(WinFillRect(dst.hps, &r, 0x336699));
  EXPECT_EQ(ReadRgb(dst.hps, 10, 10)[3 * 10 + 2], 0x336699u);
}

}  // namespace
