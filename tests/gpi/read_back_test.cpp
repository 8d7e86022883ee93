// Reading a large bitmap back: the copy is shared by threads, and every row must still land
// where it belongs, also for a range that does not start at row 0 and when converting to RGB.
#include <gtest/gtest.h>

#include <cstring>

#include "support.h"

using namespace gpitest;

namespace {

TEST(ReadBack, ALargeBitmapComesBackRowForRowWhateverTheRange) {
  const int w = 3000, h = 2000;  // 18 MB at 24 bits: shared by threads
  MemorySpace space;
  Pixels source = RandomPixels(w, h, 24, 11);
  ASSERT_NE(NULLHANDLE, Load(space, source, {}));
  Info d = Describe(w, h, 24, {});
  Pixels back(w, h, 24);
  ASSERT_EQ(h, GpiQueryBitmapBits(space.hps, 0, h, back.data.data(), d.info()));
  EXPECT_TRUE(back.data == source.data);
  // From row 100 on: the buffer's first row is the bitmap's row 100.
  Pixels part(w, h - 100, 24);
  ASSERT_EQ(h - 100, GpiQueryBitmapBits(space.hps, 100, h - 100, part.data.data(), d.info()));
  EXPECT_EQ(0, std::memcmp(part.data.data(), source.Row(100), part.data.size()));
}

TEST(ReadBack, ALargeIndexedBitmapReadAsRgbTakesItsColours) {
  const int w = 2400, h = 2400;  // 17 MB of RGB
  MemorySpace space;
  Pixels source = RandomPixels(w, h, 8, 12);
  std::vector<uint32_t> colors = RandomColors(256, 13);
  ASSERT_NE(NULLHANDLE, Load(space, source, colors));
  std::vector<uint32_t> rgb = ReadRgb(space.hps, w, h);
  size_t wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) wrong += rgb[size_t(y) * w + x] != colors[source.Get(x, y)];
  EXPECT_EQ(0u, wrong);
}

}  // namespace
