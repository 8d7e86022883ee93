// The emulated 8-bit display (VIMORA_DISPLAY_DEPTH=8, set for this test executable): the palette
// manager capability, realisation counts and snapping.
#include <gtest/gtest.h>

#include "gpi/display_palette.h"
#include "internal/draw.h"
#include "support.h"

using namespace gpitest;

namespace {

// Checks the 8-bit display through three things: what DevQueryCaps reports, what WinRealizePalette
// returns, and which colours reach a surface. CurrentDisplayColors gives a view of the physical
// colours, whose slots and Snap are the yardstick for drawn pels. The realised palette outlives a
// single test, so tests that select one deselect it and realise the default again before they end.
// A view is taken after the realisation or drawing it is meant to judge.
TEST(PaletteDisplay, ReportsThePaletteManager) {
  MemorySpace space;
  LONG caps = 0, bits = 0;
  ASSERT_TRUE(DevQueryCaps(space.hdc, CAPS_ADDITIONAL_GRAPHICS, 1, &caps));
  EXPECT_NE(caps & CAPS_PALETTE_MANAGER, 0);
  ASSERT_TRUE(DevQueryCaps(space.hdc, CAPS_COLOR_BITCOUNT, 1, &bits));
  EXPECT_EQ(bits, 8);
}

TEST(PaletteDisplay, RealisationCountsTheSlotsThatChange) {
  MemorySpace space;
  std::vector<ULONG> colors(200);
  // The largest value, 199 * 0x010203 + 7, still fits in 24 bits, so the mask cuts nothing off and
  // the colours all differ.
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = ULONG(i * 0x010203 + 7) & 0xFFFFFF;
  colors[0] = 0x000000;  // a system colour needs no slot
  colors[1] = 0xFFFFFF;
  HPAL pal = GpiCreatePalette(NULLHANDLE, 0, LCOLF_CONSECRGB, ULONG(colors.size()), colors.data());
  ASSERT_NE(pal, NULLHANDLE);

  ULONG count = 0;
  // Default first, so that the test does not depend on earlier ones.
  EXPECT_GE(WinRealizePalette(NULLHANDLE, space.hps, &count), 0);
  EXPECT_EQ(WinRealizePalette(NULLHANDLE, space.hps, &count), 0);  // default again: no change

  ASSERT_EQ(GpiSelectPalette(space.hps, pal), NULLHANDLE);
  // The two numbers mean different things: count is the size of the palette, including black and
  // white, while the return value counts only the slots that had to change.
  LONG changed = WinRealizePalette(NULLHANDLE, space.hps, &count);
  EXPECT_EQ(count, 200u);
  EXPECT_GT(changed, 0);
  EXPECT_LE(changed, 198);  // 198 colours need slots; some may already be shown
  EXPECT_EQ(WinRealizePalette(NULLHANDLE, space.hps, &count), 0);  // already realised

  // Every colour of the realised palette is now shown exactly.
  auto view = host::gpi::CurrentDisplayColors();
  ASSERT_TRUE(view);
  for (ULONG c : colors) EXPECT_EQ(view->Snap(c), c);

  GpiSelectPalette(space.hps, NULLHANDLE);
  // Going back changes as many slots as going there did. This holds only because the default was
  // realised before the palette was selected.
  EXPECT_EQ(WinRealizePalette(NULLHANDLE, space.hps, &count), changed);  // back to the default
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(GpiDeletePalette(pal));
  EXPECT_EQ(WinRealizePalette(NULLHANDLE, NULLHANDLE, &count), GPI_ALTERROR);
}

TEST(PaletteDisplay, DrawingIntoSurfacesIsSnappedToThePhysicalPalette) {
  auto surface = std::make_shared<host::Surface>();
  surface->width = 4;
  surface->height = 1;
  surface->pixels.assign(4, 0);
  host::DrawTarget t{surface, RECTL{0, 0, 4, 1}, RECTL{0, 0, 4, 1}};
  // The test does not say which slot the colour snaps to, only that the drawn pel equals one of
  // them, so it holds whichever palette is realised.
  host::FillRect(t, RECTL{0, 0, 4, 1}, 0x123457);
  auto view = host::gpi::CurrentDisplayColors();
  ASSERT_TRUE(view);
  const auto &slots = view->slots();
  EXPECT_NE(std::find(slots.begin(), slots.end(), surface->pixels[0]), slots.end());
  host::FillRect(t, RECTL{0, 0, 4, 1}, 0xFFFFFF);  // system colours stay exact
  EXPECT_EQ(surface->pixels[0], 0xFFFFFFu);
}

TEST(PaletteDisplay, ImagesBlittedIntoAWindowShowOnlyPhysicalColoursAndRealisedOnesExactly) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "GpiPaletteWindow", WinDefWindowProc, 0, 0);
  HWND hwnd = WinCreateWindow(HWND_DESKTOP, "GpiPaletteWindow", "", WS_VISIBLE, 0, 0, 64, 32, NULLHANDLE, HWND_TOP,
                              1, nullptr, nullptr);
  ASSERT_NE(hwnd, NULLHANDLE);
  SIZEL page{0, 0};
  // A page of 0 by 0 in PU_PELS leaves coordinates as window pels, so the blit points below match
  // the window's 64 by 32.
  HPS window = GpiCreatePS(hab, WinOpenWindowDC(hwnd), &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
  ASSERT_NE(window, NULLHANDLE);
  host::DrawTarget t;
  ASSERT_TRUE(host::QueryDrawTarget(hwnd, &t));

  MemorySpace photo, indexed;
  Pixels rgb = RandomPixels(64, 32, 24, 3);
  ASSERT_NE(Load(photo, rgb, {}), NULLHANDLE);
  Pixels px = RandomPixels(64, 32, 8, 4);
  std::vector<uint32_t> colors = RandomColors(200, 8);
  // Only the first 200 entries are real colours; the other 56 are black filler and are left out of
  // the palette made below.
  colors.resize(256, 0);
  ASSERT_NE(Load(indexed, px, colors), NULLHANDLE);

  // Reads one pel by window coordinates: the window's position on the surface is added, and the
  // surface's mutex is held for the read.
  auto shown = [&](int x, int y) {
    std::lock_guard<std::mutex> lock(t.surface->mutex);
    return t.surface->pixels[size_t(t.bounds.yBottom + y) * t.surface->width + size_t(t.bounds.xLeft + x)];
  };
  POINTL pts[3] = {{0, 0}, {64, 32}, {0, 0}};
  ASSERT_EQ(GpiBitBlt(window, photo.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  // Taken once after the blit, since nothing in the loop realises a palette.
  auto view = host::gpi::CurrentDisplayColors();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto &slots = view->slots();
      ASSERT_NE(std::find(slots.begin(), slots.end(), shown(x, y)), slots.end()) << x << "," << y;
    }

  // With the image's palette realised its colours are shown exactly.
  std::vector<ULONG> entries(colors.begin(), colors.begin() + 200);
  HPAL pal = GpiCreatePalette(hab, 0, LCOLF_CONSECRGB, ULONG(entries.size()), entries.data());
  GpiSelectPalette(window, pal);
  ULONG count = 0;
  WinRealizePalette(hwnd, window, &count);
  ASSERT_EQ(GpiBitBlt(window, indexed.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      if (px.Get(x, y) < 200) {
        // Indices from 200 up are skipped because their filler entries are not in the realised
        // palette.
        ASSERT_EQ(shown(x, y), colors[px.Get(x, y)]) << x << "," << y;
      }
  // The default is realised while the window and its space still exist, so the palette does not
  // carry over into later tests. The palette is deleted only once it is no longer selected.
  GpiSelectPalette(window, NULLHANDLE);
  WinRealizePalette(hwnd, window, &count);
  GpiDeletePalette(pal);
  GpiDestroyPS(window);
  WinDestroyWindow(hwnd);
}

}  // namespace
