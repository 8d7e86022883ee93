// Text: font metrics, drawing where the metrics say, in the space's colours and mix.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "gpi/font.h"
#include "internal/draw.h"
#include "support.h"

using namespace gpitest;

namespace {

// Holds text measuring, decoding and drawing against the host's UI font numbers and against pels
// read back from bitmaps. The drawing tests load a canvas of one known colour, draw on it, read it
// back and let InkBox reduce the changed pels to a rectangle, which is compared with ascent,
// descent and text width. Load has to select the bitmap into the space before anything is drawn.
// The last test bypasses presentation spaces and draws through a target straight into a surface.
TEST(Font, MetricsAreConsistentWithTheUiFont) {
  MemorySpace space;
  FONTMETRICS fm{};
  ASSERT_TRUE(GpiQueryFontMetrics(space.hps, sizeof fm, &fm));
  const host::FontInfo &ui = host::UiFont();
  EXPECT_GT(fm.lMaxAscender, 0);
  EXPECT_GT(fm.lMaxDescender, 0);
  EXPECT_GE(fm.lMaxBaselineExt, fm.lMaxAscender + fm.lMaxDescender);
  EXPECT_EQ(fm.lMaxBaselineExt, ui.lineHeight);
  EXPECT_EQ(fm.lMaxAscender, ui.ascent);
  EXPECT_GT(fm.lAveCharWidth, 0);
  EXPECT_EQ(fm.lAveCharWidth, ui.averageWidth);
  EXPECT_GT(host::TextWidth("Re-scaling bitmap"), host::TextWidth("Re-scaling"));
  EXPECT_EQ(host::TextWidth(""), 0);
  // A short length fills only what it covers.
  FONTMETRICS part{};
  // The filler makes untouched bytes recognisable: with a length of 4 only bytes 0 to 3 may
  // change, so byte 5 must still be 0x7F.
  std::memset(&part, 0x7F, sizeof part);
  ASSERT_TRUE(GpiQueryFontMetrics(space.hps, 4, &part));
  EXPECT_EQ(part.szFamilyname[5], 0x7F);
}

TEST(Font, TextIsUtf8WhereValidElseCodePage437) {
  std::string utf8 = "gr\xC3\xBC\xC3\x9F";  // grüß
  std::vector<uint32_t> a = host::gpi::DecodeText(utf8.data(), utf8.size());
  EXPECT_EQ(a, (std::vector<uint32_t>{'g', 'r', 0xFC, 0xDF}));
  // 0x81 is a continuation byte and cannot start a UTF-8 sequence, so the string as a whole is
  // read as code page 437.
  std::string cp = "gr\x81\xE1";  // the same in code page 437
  EXPECT_EQ(host::gpi::DecodeText(cp.data(), cp.size()), a);
  std::string broken = "\xC3";  // a lone lead byte is not UTF-8
  EXPECT_EQ(host::gpi::DecodeText(broken.data(), 1), (std::vector<uint32_t>{0x251C}));
}

bool SameGlyph(const host::gpi::Glyph &a, const host::gpi::Glyph &b) {
  return a.width == b.width && a.rows == b.rows && a.coverage == b.coverage;
}

bool FontHas(const char *charset) {
  std::string command = std::string("fc-list ':charset=") + charset + "' file 2>/dev/null";
  std::FILE *list = popen(command.c_str(), "r");
  if (!list) return false;
  char line[512];
  bool any = std::fgets(line, sizeof line, list) != nullptr;
  pclose(list);
  return any;
}

// A CJK file name drew as boxes: characters the UI face lacks come from the font fontconfig
// falls back to, each its own glyph, not the replacement character's.
TEST(Font, CharactersTheUiFaceLacksComeFromFallbackFonts) {
  if (!FontHas("4e2d")) GTEST_SKIP() << "no font with CJK characters (tools/deps.sh installs one)";
  const host::gpi::Glyph &replacement = host::gpi::GlyphFor(0xFFFD);
  const host::gpi::Glyph &zhong = host::gpi::GlyphFor(0x4E2D);  // 中
  const host::gpi::Glyph &wen = host::gpi::GlyphFor(0x6587);    // 文
  EXPECT_FALSE(SameGlyph(zhong, replacement));
  EXPECT_FALSE(SameGlyph(wen, replacement));
  EXPECT_FALSE(SameGlyph(zhong, wen));
  int ink = 0;
  for (uint8_t c : zhong.coverage) ink += c > 128;
  EXPECT_GT(ink, 8);
  EXPECT_GT(zhong.advance, 0);
  // They sit on the UI font's line.
  EXPECT_LE(zhong.top, host::UiFont().ascent + 2);
  // A character no font has still draws the replacement glyph.
  EXPECT_TRUE(SameGlyph(host::gpi::GlyphFor(0x10FFFD), replacement));
}

// In a process of its own: the font is made once, at its first use.
int DrawWithoutFonts(const std::string &conf) {
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  const host::gpi::Glyph &a = host::gpi::GlyphFor('A');
  const host::gpi::Glyph &box = host::gpi::GlyphFor(0x4E2D);
  int ink = 0, cell = int(a.coverage.size());
  for (uint8_t c : a.coverage) ink += c != 0;
  // A letter, not a block: some of its cell is ink, most is not; a character it lacks is a box
  // of its own; texts measure by the cell.
  bool letter = ink > 8 && ink < cell / 2 && !SameGlyph(a, box);
  bool measured = host::TextWidth("abc") == 18 && host::UiFont().lineHeight >= 13;
  return letter && measured ? 0 : 1;
}

// With no usable font at all (an empty fontconfig configuration) texts were solid blocks and
// nothing said why: one line on standard error says so, and the built-in font draws.
TEST(FontDeathTest, WithoutAnyFontOneLineSaysSoAndTheBuiltInFontDraws) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char dir[] = "/tmp/vimora-nofont-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string conf = std::string(dir) + "/empty.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  EXPECT_EXIT(std::exit(DrawWithoutFonts(conf)), ::testing::ExitedWithCode(0),
              "^vimora: no usable font[^\n]*\n$");
  std::remove(conf.c_str());
  ::rmdir(dir);
}

// Rows (bottom-up) that hold any pel different from the background, and the columns likewise.
void InkBox(const std::vector<uint32_t> &px, int w, int h, uint32_t bg, RECTL *box) {
  *box = RECTL{w, h, -1, -1};
  // The box starts inverted, so the first differing pel sets all four sides; with no such pel it
  // stays inverted, left greater than right.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (px[size_t(y) * w + x] != bg) {
        box->xLeft = std::min<LONG>(box->xLeft, x);
        // Right and top are exclusive: a single pel at x = 5 gives 5 and 6, so right minus left is
        // the width.
        box->xRight = std::max<LONG>(box->xRight, x + 1);
        box->yBottom = std::min<LONG>(box->yBottom, y);
        box->yTop = std::max<LONG>(box->yTop, y + 1);
      }
}

TEST(Text, DrawnIntoABitmapWhereTheMetricsSayInTheForegroundColour) {
  MemorySpace space;
  Pixels canvas(200, 40, 24);
  for (auto &b : canvas.data) b = 0xFF;
  ASSERT_NE(Load(space, canvas, {}), NULLHANDLE);
  FONTMETRICS fm{};
  ASSERT_TRUE(GpiQueryFontMetrics(space.hps, sizeof fm, &fm));
  ASSERT_TRUE(GpiSetColor(space.hps, CLR_RED));
  POINTL at{10, 12};
  const char *text = "Hg|Wy";
  ASSERT_EQ(GpiCharStringAt(space.hps, &at, LONG(std::strlen(text)), text), GPI_OK);
  std::vector<uint32_t> px = ReadRgb(space.hps, 200, 40);
  RECTL ink;
  InkBox(px, 200, 40, 0xFFFFFF, &ink);
  EXPECT_GE(ink.yBottom, at.y - fm.lMaxDescender);
  EXPECT_LE(ink.yTop, at.y + fm.lMaxAscender);
  EXPECT_LT(ink.yBottom, at.y);  // descenders go below the baseline
  EXPECT_GE(ink.xLeft, at.x);
  // One pel of slack is allowed beyond the advance width.
  EXPECT_LE(ink.xRight, at.x + host::TextWidth(text) + 1);
  // A single pure red pel is enough, so edge pels blended with the white canvas do not fail the
  // test.
  bool red = false;
  for (uint32_t p : px) red = red || p == 0xFF0000;
  EXPECT_TRUE(red);
  POINTL pos;
  ASSERT_TRUE(GpiQueryCurrentPosition(space.hps, &pos));
  // Drawing moves the current position to the end of the string, on the same baseline.
  EXPECT_EQ(pos.x, at.x + host::TextWidth(text));
  EXPECT_EQ(pos.y, at.y);
}

TEST(Text, CurrentPositionIsSetAndReadBackAndRefusesABadSpaceOrNoPoint) {
  MemorySpace space;
  POINTL to{7, -3}, pos{0, 0};
  ASSERT_TRUE(GpiMove(space.hps, &to));
  ASSERT_TRUE(GpiQueryCurrentPosition(space.hps, &pos));
  EXPECT_EQ(pos.x, 7);
  EXPECT_EQ(pos.y, -3);
  EXPECT_FALSE(GpiMove(space.hps, nullptr));
  // The error is read right after each failing call, before another call can replace it.
  EXPECT_EQ(WinGetLastError(NULLHANDLE), ERRORID(PMERR_INVALID_PARAMETER));
  EXPECT_FALSE(GpiQueryCurrentPosition(space.hps, nullptr));
  EXPECT_EQ(WinGetLastError(NULLHANDLE), ERRORID(PMERR_INVALID_PARAMETER));
  EXPECT_FALSE(GpiMove(NULLHANDLE, &to));
  EXPECT_EQ(WinGetLastError(NULLHANDLE), ERRORID(PMERR_INVALID_HPS));
  EXPECT_FALSE(GpiQueryCurrentPosition(NULLHANDLE, &pos));
  EXPECT_EQ(WinGetLastError(NULLHANDLE), ERRORID(PMERR_INVALID_HPS));
}

TEST(Text, OverpaintFillsTheCharacterBoxesWithTheBackgroundColour) {
  MemorySpace space;
  Pixels canvas(120, 30, 24);
  ASSERT_NE(Load(space, canvas, {}), NULLHANDLE);  // black
  ASSERT_TRUE(GpiSetBackMix(space.hps, BM_OVERPAINT));
  ASSERT_TRUE(GpiSetBackColor(space.hps, CLR_WHITE));
  // Black text on a black canvas leaves only the white background to be found, so InkBox measures
  // the character boxes and not the glyphs.
  ASSERT_TRUE(GpiSetColor(space.hps, CLR_BLACK));
  POINTL at{5, 10};
  ASSERT_EQ(GpiCharStringAt(space.hps, &at, 3, "abc"), GPI_OK);
  std::vector<uint32_t> px = ReadRgb(space.hps, 120, 30);
  const host::FontInfo &f = host::UiFont();
  int w = host::TextWidth("abc");
  RECTL white;
  InkBox(px, 120, 30, 0x000000, &white);
  EXPECT_EQ(white.xLeft, 5);
  EXPECT_EQ(white.xRight, 5 + w);
  EXPECT_EQ(white.yBottom, 10 - f.descent);
  EXPECT_EQ(white.yTop, 10 + f.ascent);
}

TEST(DrawPrimitives, TextAndFillsLandInTheWindowsRectangleClipped) {
  auto surface = std::make_shared<host::Surface>();
  surface->width = 100;
  surface->height = 50;
  surface->pixels.assign(100 * 50, 0x000000);
  host::DrawTarget t;
  t.surface = surface;
  t.bounds = RECTL{20, 10, 80, 40};
  // The clip ends at 60 but the bounds at 80, so columns 60 to 79 show whether the clip is obeyed.
  t.clip = RECTL{20, 10, 60, 40};
  host::FillRect(t, RECTL{-100, -100, 1000, 1000}, 0x00FF00);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      bool inside = x >= 20 && x < 60 && y >= 10 && y < 40;
      ASSERT_EQ(surface->pixels[size_t(y) * 100 + x], inside ? 0x00FF00u : 0u) << x << "," << y;
    }
  uint64_t before = surface->changes.load();
  // The position is relative to the bounds: (2, 8) puts the baseline at row 10 + 8 = 18 of the
  // surface.
  host::DrawText(t, 2, 8, "Wg", 0x0000FF);
  EXPECT_GT(surface->changes.load(), before);
  // Outside the clip nothing changed; the ink sits at the baseline 8 pels above the bottom.
  std::vector<uint32_t> inside = surface->pixels;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x)
      if (!(x >= 20 && x < 60 && y >= 10 && y < 40)) {
        ASSERT_EQ(inside[size_t(y) * 100 + x], 0u) << x << "," << y;
        // Painting the outside in the fill colour makes it background for InkBox, which then sees
        // text pels only.
        inside[size_t(y) * 100 + x] = 0x00FF00;
      }
  RECTL ink;
  InkBox(inside, 100, 50, 0x00FF00, &ink);
  // Fails if nothing was drawn, since the box would still be inverted.
  EXPECT_LT(ink.xLeft, ink.xRight);
  EXPECT_GE(ink.xLeft, 20);
  EXPECT_LE(ink.xRight, 60);
  EXPECT_GE(ink.yBottom, 10 + 8 - host::UiFont().descent);
  EXPECT_LE(ink.yTop, 10 + 8 + host::UiFont().ascent);
}

}  // namespace
