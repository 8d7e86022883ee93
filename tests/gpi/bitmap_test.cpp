// Bitmaps: creation, selection, header and bits queries at every bit count.
#include <gtest/gtest.h>

#include "support.h"

using namespace gpitest;

namespace {

// The parameter is the number of bits per pel.
class BitmapRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(BitmapRoundTrip, QueriedBitsHeaderAndColoursEqualWhatWasGiven) {
  const int bits = GetParam();
  // Rows are padded to 4 bytes: 37 pels fill 5 of 8 bytes at 1 bit, 19 of 20 at 4 bits, 37 of 40
  // at 8 bits and 111 of 112 at 24 bits.
  const int w = 37, h = 11;  // odd width: padding at every bit count
  MemorySpace space;
  Pixels px = RandomPixels(w, h, bits, 7u + bits);
  // A 24-bit bitmap has no colour table; its empty list also makes the colour loop at the end do
  // nothing.
  std::vector<uint32_t> colors = bits <= 8 ? RandomColors(1 << bits, 3u + bits) : std::vector<uint32_t>{};
  ASSERT_NE(Load(space, px, colors), NULLHANDLE);

  BITMAPINFOHEADER2 header{};
  // The caller states in cbFix how many bytes the query may fill, so it has to be set before the
  // call.
  header.cbFix = sizeof header;
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(space.hbm, &header));
  EXPECT_EQ(header.cx, ULONG(w));
  EXPECT_EQ(header.cy, ULONG(h));
  EXPECT_EQ(header.cPlanes, 1);
  EXPECT_EQ(header.cBitCount, bits);
  EXPECT_EQ(header.ulCompression, ULONG(BCA_UNCOMP));

  BITMAPINFOHEADER params{};
  ASSERT_TRUE(GpiQueryBitmapParameters(space.hbm, &params));
  EXPECT_EQ(params.cbFix, 12u);
  EXPECT_EQ(params.cx, w);
  EXPECT_EQ(params.cy, h);
  EXPECT_EQ(params.cPlanes, 1);
  EXPECT_EQ(params.cBitCount, bits);

  // Described without colours, so the colours compared below can come from the query alone.
  Info q = Describe(w, h, bits, {});
  Pixels back(w, h, bits);
  ASSERT_EQ(GpiQueryBitmapBits(space.hps, 0, h, back.data.data(), q.info()), h);
  // Comparing pel by pel leaves the padding bytes out of the test.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(back.Get(x, y), px.Get(x, y)) << x << "," << y;
  for (size_t i = 0; i < colors.size(); ++i) {
    const RGB2 &c = q.info()->argbColor[i];
    EXPECT_EQ(uint32_t(c.bRed) << 16 | uint32_t(c.bGreen) << 8 | c.bBlue, colors[i]) << i;
  }
  // At 8 bits, for example, this is 40 * 11 = 440 bytes, padding included.
  EXPECT_EQ(q.info()->cbImage, Stride(bits, w) * h);
}

INSTANTIATE_TEST_SUITE_P(EveryBitCount, BitmapRoundTrip, ::testing::Values(1, 4, 8, 24));

TEST(Bitmap, AnyRangeOfScanLinesIsDeliveredFromItsFirstLine) {
  MemorySpace space;
  Pixels px = RandomPixels(20, 9, 8, 11);
  ASSERT_NE(Load(space, px, RandomColors(256, 1)), NULLHANDLE);
  Info q = Describe(20, 9, 8, {});
  std::vector<uint8_t> row(Stride(8, 20) * 3);
  EXPECT_EQ(GpiQueryBitmapBits(space.hps, 4, 3, row.data(), q.info()), 3);
  EXPECT_EQ(0, std::memcmp(row.data(), px.Row(4), row.size()));
  // Past the end: only the rows that exist.
  EXPECT_EQ(GpiQueryBitmapBits(space.hps, 7, 5, row.data(), q.info()), 2);
  EXPECT_EQ(0, std::memcmp(row.data(), px.Row(7), Stride(8, 20) * 2));
}

TEST(Bitmap, CreatedFromTheShortHeaderWithoutColoursTakesTheFirstIndexedSourcesColours) {
  MemorySpace image, copy;
  Pixels px = RandomPixels(16, 8, 8, 5);
  std::vector<uint32_t> colors = RandomColors(256, 9);
  ASSERT_NE(Load(image, px, colors), NULLHANDLE);
  // The 12-byte header has no field for colours. Its first value, the length, tells the call which
  // of the two header layouts it has been given.
  BITMAPINFOHEADER b{12, 16, 8, 1, 8};
  copy.hbm = GpiCreateBitmap(copy.hps, reinterpret_cast<PBITMAPINFOHEADER2>(&b), 0, nullptr, nullptr);
  ASSERT_NE(copy.hbm, NULLHANDLE);
  ASSERT_EQ(GpiSetBitmap(copy.hps, copy.hbm), NULLHANDLE);
  POINTL pts[4] = {{0, 0}, {16, 8}, {0, 0}, {16, 8}};
  ASSERT_EQ(GpiBitBlt(copy.hps, image.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  Info q = Describe(16, 8, 8, {});
  Pixels back(16, 8, 8);
  ASSERT_EQ(GpiQueryBitmapBits(copy.hps, 0, 8, back.data.data(), q.info()), 8);
  EXPECT_EQ(back.data, px.data);  // indices copied unchanged
  // One entry is enough to show that the table came over with the blit; the comparison of colours
  // below covers those the image uses.
  EXPECT_EQ(q.info()->argbColor[77].bRed, uint8_t(colors[77] >> 16));
  EXPECT_EQ(ReadRgb(copy.hps, 16, 8), ReadRgb(image.hps, 16, 8));
}

TEST(Bitmap, ColourTableAndInitialBitsAreIndependentOptions) {
  const std::vector<uint32_t> colors = {0x112233, 0x445566};
  struct Case { bool table, init; uint32_t pel0, pel1; };
  // Without a table a 1-bit bitmap reads black and white; without initial bits it is all index 0.
  for (Case c : {Case{true, true, 0x112233, 0x445566}, Case{true, false, 0x112233, 0x112233},
                 Case{false, true, 0x000000, 0xFFFFFF}, Case{false, false, 0x000000, 0x000000}}) {
    MemorySpace space;
    Pixels px(8, 1, 1);
    // Pel 0 keeps index 0 and pel 1 gets index 1, so reading these two shows both colours, or the
    // same one twice when the bits were not used.
    px.Set(1, 0, 1);
    Info d = Describe(8, 1, 1, colors);
    space.hbm = GpiCreateBitmap(space.hps, reinterpret_cast<PBITMAPINFOHEADER2>(d.info()), c.init ? CBM_INIT : 0,
                                c.init ? px.data.data() : nullptr, c.table ? d.info() : nullptr);
    ASSERT_NE(space.hbm, NULLHANDLE);
    GpiSetBitmap(space.hps, space.hbm);
    std::vector<uint32_t> rgb = ReadRgb(space.hps, 8, 1);
    EXPECT_EQ(rgb[0], c.pel0) << c.table << c.init;
    EXPECT_EQ(rgb[1], c.pel1) << c.table << c.init;
  }
}

TEST(Bitmap, SelectionReturnsThePreviousBitmapAndRefusesASecondSpace) {
  MemorySpace a, b;
  Pixels px(4, 4, 24);
  ASSERT_NE(Load(a, px, {}), NULLHANDLE);
  EXPECT_EQ(GpiSetBitmap(b.hps, a.hbm), HBM_ERROR);     // already selected in a
  EXPECT_FALSE(GpiDeleteBitmap(a.hbm));                 // refused while selected
  // Deselecting returns the bitmap that was selected and makes it free for the other space, whose
  // own first selection then returns NULLHANDLE because it held none.
  EXPECT_EQ(GpiSetBitmap(a.hps, NULLHANDLE), a.hbm);
  EXPECT_EQ(GpiSetBitmap(b.hps, a.hbm), NULLHANDLE);
  EXPECT_EQ(GpiSetBitmap(b.hps, NULLHANDLE), a.hbm);
  EXPECT_TRUE(GpiDeleteBitmap(a.hbm));
  EXPECT_EQ(GpiSetBitmap(a.hps, a.hbm), HBM_ERROR);     // stale handle
  a.hbm = NULLHANDLE;
}

TEST(Bitmap, BadHeadersAndHandlesFailWithoutCrashing) {
  MemorySpace space;
  struct Case { ULONG cx, cy; USHORT planes, bits; };
  // 70000 does not fit in 16 bits. 65536 by 65536 at 24 bits needs 196608 * 65536 = 12884901888
  // bytes, which wraps to exactly 0 in 32-bit arithmetic and could pass for a tiny bitmap.
  for (Case c : {Case{0, 5, 1, 8}, Case{5, 0, 1, 8}, Case{5, 5, 1, 3}, Case{5, 5, 2, 4}, Case{5, 5, 1, 32},
                 Case{70000, 5, 1, 8}, Case{65536, 65536, 1, 24}}) {
    BITMAPINFOHEADER2 h{};
    h.cbFix = sizeof h;
    h.cx = c.cx;
    h.cy = c.cy;
    h.cPlanes = c.planes;
    h.cBitCount = c.bits;
    EXPECT_EQ(GpiCreateBitmap(space.hps, &h, 0, nullptr, nullptr), NULLHANDLE) << c.cx << "x" << c.cy << " " << c.bits;
  }
  EXPECT_EQ(GpiCreateBitmap(space.hps, nullptr, 0, nullptr, nullptr), NULLHANDLE);
  BITMAPINFOHEADER2 h{};
  h.cbFix = 64;
  EXPECT_FALSE(GpiQueryBitmapInfoHeader(0x12345678, &h));
  Info q = Describe(4, 4, 8, {});
  uint8_t buf[64];
  EXPECT_EQ(GpiQueryBitmapBits(space.hps, 0, 1, buf, q.info()), GPI_ALTERROR);  // nothing selected
  EXPECT_EQ(GpiQueryBitmapBits(NULLHANDLE, 0, 1, buf, q.info()), GPI_ALTERROR);
}

TEST(Bitmap, BitsQueryFillsNoMoreColoursThanTheCallerDeclares) {
  MemorySpace space;
  Pixels px(4, 2, 8);
  std::vector<uint32_t> colors = RandomColors(256, 21);
  ASSERT_NE(Load(space, px, colors), NULLHANDLE);
  Info q = Describe(4, 2, 8, {});
  q.info()->cclrUsed = 2;
  // The fill starts behind the header, so cclrUsed stays 2 and an entry the query leaves alone can
  // be recognised. Entry 1 is the last one declared, entry 2 the first beyond.
  std::fill(q.bytes.begin() + sizeof(BITMAPINFOHEADER2), q.bytes.end(), 0xCD);
  std::vector<uint8_t> bits(Stride(8, 4) * 2);
  ASSERT_EQ(GpiQueryBitmapBits(space.hps, 0, 2, bits.data(), q.info()), 2);
  EXPECT_EQ(q.info()->argbColor[1].bRed, uint8_t(colors[1] >> 16));
  EXPECT_EQ(q.info()->argbColor[2].bRed, 0xCD);
}

TEST(Bitmap, InfoHeaderQueryWritesOnlyTheRequestedLength) {
  MemorySpace space;
  Pixels px(9, 3, 4);
  ASSERT_NE(Load(space, px, RandomColors(16, 2)), NULLHANDLE);
  std::vector<uint8_t> buf(64, 0xAB);
  // 16 bytes reach up to and including cBitCount; the bytes from 16 on must keep their marker
  // value.
  ULONG cbFix = 16;
  std::memcpy(buf.data(), &cbFix, 4);
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(space.hbm, reinterpret_cast<PBITMAPINFOHEADER2>(buf.data())));
  for (size_t i = 16; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAB) << i;
}

TEST(DeviceContext, ClosingIsRefusedWhileASpaceIsAssociated) {
  HDC hdc = OpenMemoryDC();
  ASSERT_NE(hdc, NULLHANDLE);
  SIZEL page{0, 0};
  HPS hps = GpiCreatePS(NULLHANDLE, hdc, &page, PU_PELS | GPIT_NORMAL | GPIA_ASSOC);
  ASSERT_NE(hps, NULLHANDLE);
  EXPECT_EQ(DevCloseDC(hdc), DEV_ERROR);
  // The association has to be undone before the device context can be closed. The second close
  // below gets a handle that is no longer valid.
  EXPECT_TRUE(GpiAssociate(hps, NULLHANDLE));
  EXPECT_TRUE(GpiDestroyPS(hps));
  EXPECT_EQ(DevCloseDC(hdc), DEV_OK);
  EXPECT_EQ(DevCloseDC(hdc), DEV_ERROR);
}

TEST(DeviceContext, TrueColourDisplayReportsNoPaletteManager) {
  HDC hdc = OpenMemoryDC();
  // -1 has the palette manager bit set, so a query that succeeded without storing a value would
  // fail the check.
  LONG caps = -1;
  ASSERT_TRUE(DevQueryCaps(hdc, CAPS_ADDITIONAL_GRAPHICS, 1, &caps));
  EXPECT_EQ(caps & CAPS_PALETTE_MANAGER, 0);
  LONG bits = 0;
  ASSERT_TRUE(DevQueryCaps(hdc, CAPS_COLOR_BITCOUNT, 1, &bits));
  EXPECT_EQ(bits, 24);
  DevCloseDC(hdc);
}

}  // namespace
