// The filtered stretch onto true-colour targets, with exact expected values: area averages with
// their cell-edge weights when shrinking, linear interpolation when enlarging, each axis on its
// own, clipping that changes no weight, and the same written pels as the pel-picking stretch.
// The exact values are those of sRGB averaging (VIMORA_SCALE=srgb); linear light is checked
// against a double-precision reference.
#include <gtest/gtest.h>

#include <functional>

#include "gpi/resample.h"
#include "support.h"

using namespace gpitest;

namespace {

// A source given by a function of the pel, and the exact target expected.
struct ExactCase {
  const char *name;
  int sw, sh, tw, th;
  std::function<uint32_t(int, int)> source;
  std::function<uint32_t(int, int)> want;
};

uint32_t Grey(int v) { return uint32_t(v) * 0x010101u; }
// Blue, green and red differ, so a swapped or shared channel shows (v even).
uint32_t Channels(int v) { return uint32_t(255 - v) << 16 | uint32_t(v) << 8 | uint32_t(v / 2); }

std::vector<ExactCase> ExactCases() {
  const int quad[2][2] = {{10, 50}, {90, 130}};  // [y][x]
  const int third[3] = {30, 60, 90};             // 3 : 2 along an axis gives 40 and 80
  return {
      {"HalvingGivesTheMeanOfEachTwoByTwo", 2, 2, 1, 1, [=](int x, int y) { return Grey(quad[y][x]); },
       [](int, int) { return Grey(70); }},
      {"ThreeToTwoWeighsTheSharedPelByHalf", 3, 3, 2, 2,
       [=](int x, int y) { return Channels(third[x] + third[y]); },
       [](int x, int y) { return Channels((x ? 80 : 40) + (y ? 80 : 40)); }},
      {"OneToTwoInterpolatesBetweenCentresAndHoldsTheEnds", 2, 1, 4, 1, [](int x, int) { return Grey(x * 100); },
       [](int x, int) { return Grey(x == 0 ? 0 : x == 1 ? 25 : x == 2 ? 75 : 100); }},
      {"OnePelFillsItsTarget", 1, 1, 5, 3, [](int, int) { return 0x123456u; }, [](int, int) { return 0x123456u; }},
      {"ShrinkAcrossWhileGrowingAlong", 4, 2, 2, 4, [](int x, int y) { return Grey(20 * x + 100 * y); },
       [](int x, int y) { return Grey((x ? 50 : 10) + (y == 0 ? 0 : y == 1 ? 25 : y == 2 ? 75 : 100)); }},
      {"FlatPictureStaysExactlyFlatAtAnyRatio", 37, 23, 11, 59, [](int, int) { return 0xFE0180u; },
       [](int, int) { return 0xFE0180u; }},
      {"ThousandsOfPelsIntoOneStillWeighEveryPel", 5000, 3, 1, 1, [](int x, int) { return Grey(x < 2500 ? 100 : 200); },
       [](int, int) { return Grey(150); }},
  };
}

void Fill(MemorySpace &space, int w, int h, const std::function<uint32_t(int, int)> &rgb) {
  Pixels px(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px.Set(x, y, rgb(x, y));
  ASSERT_NE(Load(space, px, {}), NULLHANDLE);
}

TEST(FilteredStretch, TableOfExactCases) {
  if (!SrgbMode()) GTEST_SKIP() << "the exact values are those of VIMORA_SCALE=srgb";
  for (const ExactCase &c : ExactCases()) {
    MemorySpace src, dst;
    Fill(src, c.sw, c.sh, c.source);
    Fill(dst, c.tw, c.th, [](int, int) { return 0u; });
    POINTL pts[4] = {{0, 0}, {c.tw, c.th}, {0, 0}, {c.sw, c.sh}};
    ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK) << c.name;
    std::vector<uint32_t> out = ReadRgb(dst.hps, c.tw, c.th);
    for (int y = 0; y < c.th; ++y)
      for (int x = 0; x < c.tw; ++x)
        EXPECT_EQ(out[size_t(y) * c.tw + x], c.want(x, y)) << c.name << " at " << x << "," << y;
  }
}

TEST(FilteredStretch, IndexedAndMonochromeSourcesAreAveragedOnTheirColours) {
  if (NearestMode()) GTEST_SKIP() << "pels are picked with VIMORA_SCALE=nearest";
  // Half of 0xC86432 and half black, in sRGB values or in light.
  const uint32_t half = SrgbMode() ? 0x643219u : SmoothPel([](int x, int) { return x ? 0xC86432u : 0u; }, 2, 1, 1, 1, 0, 0);
  for (int bits : {1, 4, 8}) {
    MemorySpace src, dst;
    Pixels px(4, 2, bits);  // a checkerboard of indices 0 and 1
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) px.Set(x, y, uint32_t((x + y) & 1));
    std::vector<uint32_t> colors(size_t(1) << bits, 0);
    colors[0] = 0x000000;
    colors[1] = 0xC86432;
    ASSERT_NE(Load(src, px, colors), NULLHANDLE);
    Fill(dst, 2, 1, [](int, int) { return 0u; });
    GpiSetBackColor(dst.hps, 0);  // a monochrome source keeps its own two colours this way
    GpiSetColor(dst.hps, 1);
    POINTL pts[4] = {{0, 0}, {2, 1}, {0, 0}, {4, 2}};
    ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    std::vector<uint32_t> out = ReadRgb(dst.hps, 2, 1);
    EXPECT_EQ(out[0], half) << bits << " bits";
    EXPECT_EQ(out[1], half) << bits << " bits";
  }
}

// A target rectangle over every edge of the target, and a source rectangle over every edge of
// the source: the pels that land are those of the same stretch drawn whole, and only source pels
// inside the bitmap are weighed.
TEST(FilteredStretch, ClippingAtEveryEdgeChangesNoWrittenPel) {
  struct Clip {
    int sw, sh;
  };
  for (Clip c : {Clip{7, 5}, Clip{40, 30}}) {
    MemorySpace src, whole, clipped;
    Pixels px = RandomPixels(c.sw, c.sh, 24, uint32_t(c.sw));
    ASSERT_NE(Load(src, px, {}), NULLHANDLE);
    Fill(whole, 21, 15, [](int, int) { return 0x5A5A5Au; });
    Fill(clipped, 10, 8, [](int, int) { return 0x5A5A5Au; });
    POINTL all[4] = {{0, 0}, {21, 15}, {0, 0}, {c.sw, c.sh}};
    POINTL over[4] = {{-4, -3}, {17, 12}, {0, 0}, {c.sw, c.sh}};
    ASSERT_EQ(GpiBitBlt(whole.hps, src.hps, 4, all, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    ASSERT_EQ(GpiBitBlt(clipped.hps, src.hps, 4, over, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    std::vector<uint32_t> a = ReadRgb(whole.hps, 21, 15), b = ReadRgb(clipped.hps, 10, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) ASSERT_EQ(b[size_t(y) * 10 + x], a[size_t(y + 3) * 21 + x + 4]) << x << "," << y;
  }
  // Source (-2, 0) to (1, 1) of a 2 x 1 bitmap into 2 pels: the first pel's centre lies outside
  // the bitmap, so it is not written; the second covers [-0.5, 1) and shows pel 0 alone.
  MemorySpace src, dst;
  Fill(src, 2, 1, [](int x, int) { return Grey(x ? 200 : 40); });
  Fill(dst, 2, 1, [](int, int) { return 0u; });
  POINTL pts[4] = {{0, 0}, {2, 1}, {-2, 0}, {1, 1}};
  ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(ReadRgb(dst.hps, 2, 1), (std::vector<uint32_t>{0u, Grey(40)}));
}

// The written pels are those the paint's geometry gives: the 401 x 300 client with a 100 x 100
// image (columns 50 to 350), and the 400 x 300 client with a 200 x 100 image (rows 50 to 249).
TEST(FilteredStretch, PaintGeometryKeepsItsColumnsAndRows) {
  struct Geometry {
    int sw, sh, tw, th;
    RECTL target;
  };
  for (Geometry g : {Geometry{100, 100, 401, 300, {50, 0, 351, 300}}, Geometry{200, 100, 400, 300, {0, 50, 400, 250}},
                     Geometry{6000, 4000, 401, 300, {50, 0, 351, 300}}}) {
    MemorySpace src, dst;
    Fill(src, g.sw, g.sh, [](int, int) { return 0xCC2211u; });
    Fill(dst, g.tw, g.th, [](int, int) { return 0x000000u; });
    POINTL pts[4] = {{g.target.xLeft, g.target.yBottom}, {g.target.xRight, g.target.yTop}, {0, 0}, {g.sw, g.sh}};
    ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    std::vector<uint32_t> out = ReadRgb(dst.hps, g.tw, g.th);
    for (int y = 0; y < g.th; ++y)
      for (int x = 0; x < g.tw; ++x) {
        bool inside = x >= g.target.xLeft && x < g.target.xRight && y >= g.target.yBottom && y < g.target.yTop;
        ASSERT_EQ(out[size_t(y) * g.tw + x], inside ? 0xCC2211u : 0u) << g.sw << " at " << x << "," << y;
      }
  }
}

// Light is averaged, not sRGB values: a 1-pel black and white checkerboard shrinks to the grey of
// half the light (sRGB 188), from true-colour and from monochrome sources and at ratios that
// split pels; each level of a flat picture comes back exactly; enlarging interpolates light.
TEST(LinearLight, CheckerboardShowsHalfTheLight) {
  if (NearestMode() || SrgbMode()) GTEST_SKIP() << "light is averaged only in the default mode";
  struct Size {
    int tw, th;
  };
  for (int bits : {24, 1})
    for (Size t : {Size{16, 16}, Size{7, 5}, Size{30, 2}}) {
      MemorySpace src, dst;
      Pixels px(64, 64, bits);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) px.Set(x, y, (x + y) & 1 ? (bits == 1 ? 1u : 0xFFFFFFu) : 0u);
      ASSERT_NE(Load(src, px, bits == 1 ? std::vector<uint32_t>{0x000000, 0xFFFFFF} : std::vector<uint32_t>{}),
                NULLHANDLE);
      Fill(dst, t.tw, t.th, [](int, int) { return 0u; });
      GpiSetBackColor(dst.hps, 0);
      GpiSetColor(dst.hps, 1);
      POINTL pts[4] = {{0, 0}, {t.tw, t.th}, {0, 0}, {64, 64}};
      ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
      for (uint32_t pel : ReadRgb(dst.hps, t.tw, t.th))
        for (int k = 0; k < 24; k += 8) {
          int v = int((pel >> k) & 0xFF);
          ASSERT_TRUE(v >= 186 && v <= 190) << bits << " bits into " << t.tw << " x " << t.th << ": " << v;
        }
    }
}

TEST(LinearLight, EveryFlatLevelComesBackExactly) {
  if (NearestMode()) GTEST_SKIP() << "pels are picked with VIMORA_SCALE=nearest";
  // Every level in every channel, each in two neighbouring columns.
  auto level = [](int v) { return uint32_t(255 - v) << 16 | uint32_t(v) << 8 | uint32_t(v * 7 % 256); };
  MemorySpace src, dst;
  Fill(src, 512, 3, [&](int x, int) { return level(x / 2); });
  Fill(dst, 256, 1, [](int, int) { return 0u; });
  POINTL pts[4] = {{0, 0}, {256, 1}, {0, 0}, {512, 3}};
  ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  std::vector<uint32_t> out = ReadRgb(dst.hps, 256, 1);
  for (int x = 0; x < 256; ++x) ASSERT_EQ(out[size_t(x)], level(x)) << x;
}

TEST(LinearLight, EnlargingInterpolatesLight) {
  if (NearestMode() || SrgbMode()) GTEST_SKIP() << "light is averaged only in the default mode";
  MemorySpace src, dst;
  Fill(src, 2, 1, [](int x, int) { return Grey(x ? 255 : 0); });
  Fill(dst, 4, 1, [](int, int) { return 0u; });
  POINTL pts[4] = {{0, 0}, {4, 1}, {0, 0}, {2, 1}};
  ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  // A quarter and three quarters of the light between the two centres.
  EXPECT_EQ(ReadRgb(dst.hps, 4, 1), (std::vector<uint32_t>{Grey(0), Grey(137), Grey(225), Grey(255)}));
}

// Indices cannot be averaged: an indexed target picks the nearest pel.
TEST(FilteredStretch, IndexedTargetsStillPickPels) {
  MemorySpace src, dst;
  Pixels px = RandomPixels(30, 20, 24, 3);
  ASSERT_NE(Load(src, px, {}), NULLHANDLE);
  std::vector<uint32_t> colors = RandomColors(256, 8);
  Pixels canvas(12, 9, 8);
  ASSERT_NE(Load(dst, canvas, colors), NULLHANDLE);
  POINTL pts[4] = {{0, 0}, {12, 9}, {0, 0}, {30, 20}};
  ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  std::vector<uint32_t> out = ReadRgb(dst.hps, 12, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) {
      uint32_t nearest = px.Get(NearestSource(x, 12, 30), NearestSource(y, 9, 20));
      uint32_t best = colors[0];
      auto distance = [](uint32_t a, uint32_t b) {
        int d = 0;
        for (int k = 0; k < 24; k += 8) d += (int((a >> k) & 0xFF) - int((b >> k) & 0xFF)) * (int((a >> k) & 0xFF) - int((b >> k) & 0xFF));
        return d;
      };
      for (uint32_t c : colors)
        if (distance(c, nearest) < distance(best, nearest)) best = c;
      ASSERT_EQ(distance(out[size_t(y) * 12 + x], nearest), distance(best, nearest)) << x << "," << y;
    }
}

}  // namespace

// Each way the processor has of combining rows in light gives the pels of the plainest one:
// widths that end inside and on every vector's width, true-colour and indexed sources, shrinking,
// enlarging and stretches that clip at the bitmap's edges.
TEST(LinearLight, EveryKernelGivesThePelsOfThePortableOne) {
  if (NearestMode() || SrgbMode()) GTEST_SKIP() << "light is averaged only in the default mode";
  using host::gpi::ForceLightKernel;
  using host::gpi::LightKernel;
  struct Shape {
    int sw, sh, tw, th;
    POINTL s0, s1;  // the source rectangle, which may reach past the bitmap
  };
  std::vector<Shape> shapes;
  for (int sw : {1, 5, 6, 11, 21, 22, 23, 43, 64, 65, 130})
    for (int tw : {1, 3, 7, 16, 29, 150}) shapes.push_back({sw, 9, tw, 4, {0, 0}, {sw, 9}});
  shapes.push_back({200, 150, 37, 300, {0, 0}, {200, 150}});
  shapes.push_back({97, 61, 40, 25, {-13, -7}, {110, 70}});
  shapes.push_back({600, 17, 41, 3, {5, 2}, {590, 15}});
  auto run = [&](const Shape &s, int bits, uint32_t seed) {
    MemorySpace src, dst;
    Pixels px = RandomPixels(s.sw, s.sh, bits, seed);
    std::vector<uint32_t> colors;
    if (bits <= 8)
      for (uint32_t i = 0; i < (1u << bits); ++i) colors.push_back((i * 2654435761u) >> 8 & 0xFFFFFF);
    EXPECT_NE(Load(src, px, colors), NULLHANDLE);
    Fill(dst, s.tw, s.th, [](int, int) { return 0x5A5A5Au; });
    POINTL pts[4] = {{0, 0}, {s.tw, s.th}, s.s0, s.s1};
    EXPECT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    return ReadRgb(dst.hps, s.tw, s.th);
  };
  int compared = 0;
  for (LightKernel kernel : {LightKernel::Avx2, LightKernel::Avx512}) {
    if (!ForceLightKernel(kernel)) continue;
    ++compared;
    for (const Shape &s : shapes)
      for (int bits : {24, 8, 1}) {
        const uint32_t seed = uint32_t(s.sw * 131 + s.tw * 7 + bits);
        std::vector<uint32_t> fast = run(s, bits, seed);
        ASSERT_TRUE(ForceLightKernel(LightKernel::Portable));
        std::vector<uint32_t> plain = run(s, bits, seed);
        ASSERT_TRUE(ForceLightKernel(kernel));
        ASSERT_EQ(fast, plain) << "kernel " << int(kernel) << ", " << bits << " bits, " << s.sw << " x " << s.sh
                               << " into " << s.tw << " x " << s.th;
      }
  }
  ForceLightKernel(LightKernel::Best);
  if (compared == 0) GTEST_SKIP() << "this processor has only the portable kernel";
}
