// Large blits share their rows among worker threads; several threads draw at once.
#include <gtest/gtest.h>

#include <thread>

#include "support.h"

using namespace gpitest;

namespace {

// Compares stretched blits pel by pel with a reference computed in the test, for one large blit at
// a time and for four threads at once. Each call builds its own spaces and seeded pixels, so
// concurrent calls share no test data.
void CheckStretch(int sw, int sh, int tw, int th, int bits, uint32_t seed) {
  MemorySpace src, dst;
  Pixels px = RandomPixels(sw, sh, bits, seed);
  std::vector<uint32_t> colors = bits == 8 ? RandomColors(256, seed) : std::vector<uint32_t>{};
  ASSERT_NE(Load(src, px, colors), NULLHANDLE);
  Pixels canvas(tw, th, 24);
  ASSERT_NE(Load(dst, canvas, {}), NULLHANDLE);
  // Target corners come first, then source corners.
  POINTL pts[4] = {{0, 0}, {tw, th}, {0, 0}, {sw, sh}};
  ASSERT_EQ(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  std::vector<uint32_t> out = ReadRgb(dst.hps, tw, th);
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      // An 8-bit pel is an index and needs the colour table; a 24-bit pel is already the colour.
      auto rgbAt = [&](int sx, int sy) { return bits == 8 ? colors[px.Get(sx, sy)] : px.Get(sx, sy); };
      if (NearestMode())
        ASSERT_EQ(out[size_t(y) * tw + x], rgbAt(NearestSource(x, tw, sw), NearestSource(y, th, sh))) << x << "," << y;
      else
        ASSERT_PRED3(Near, out[size_t(y) * tw + x], SmoothPel(rgbAt, sw, sh, tw, th, x, y), 1) << x << "," << y;
    }
}

TEST(ThreadedBlit, LargeStretchesMatchTheReferenceRowForRow) {
  // The first case shrinks both axes, the second enlarges them from a palette source.
  CheckStretch(1500, 1000, 1100, 700, 24, 1);
  CheckStretch(500, 300, 1300, 900, 8, 2);
}

TEST(ThreadedBlit, ThreadsDrawingAtOnceEachGetTheirOwnResult) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] { CheckStretch(700 + 50 * t, 500, 900, 600, t % 2 ? 8 : 24, uint32_t(10 + t)); });
  for (auto &th : threads) th.join();
}

}  // namespace
