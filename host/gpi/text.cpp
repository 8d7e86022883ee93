// Text output and font metrics of presentation spaces.
#include <algorithm>
#include <cstring>

#include "display_palette.h"
#include "font.h"
#include "internal/draw.h"
#include "internal/services.h"
#include "objects.h"

namespace host {
namespace gpi {

// Draws strings into a presentation space, whether it leads to a window surface or a memory
// bitmap, and reports the metrics of the interface font. The string calls meet in DrawString,
// which copies the space under the graphics lock, lets the lock go to find the destination, then
// draws from the copy. The current position links the calls: a move sets it, and each accepted
// string starts there or at a given point and leaves it at its end. Metrics use the space's handle
// only as a validity check.
bool FillSpace(const PresentationSpace &ps, const RECTL &rect, uint32_t rgb);

namespace {

// The weights add up to 255 and the 127 rounds to nearest: 200 under 100 at alpha 64 gives (38200
// + 6400 + 127) / 255 = 175, where plain division would give 174.
uint32_t Mix(uint32_t under, uint32_t over, unsigned alpha) {
  unsigned inv = 255 - alpha;
  unsigned r = ((under >> 16 & 0xFF) * inv + (over >> 16 & 0xFF) * alpha + 127) / 255;
  unsigned g = ((under >> 8 & 0xFF) * inv + (over >> 8 & 0xFF) * alpha + 127) / 255;
  unsigned b = ((under & 0xFF) * inv + (over & 0xFF) * alpha + 127) / 255;
  return r << 16 | g << 8 | b;
}

LONG DrawString(HPS hps, const POINTL *at, LONG count, PCSZ text) {
  State &g = Gpi();
  auto ps = g.spaces.Get(hps);
  if (!ps) {
    SetLastError(PMERR_INVALID_HPS);
    return GPI_ERROR;
  }
  if (count < 0 || (count > 0 && !text)) {
    SetLastError(PMERR_INVALID_PARAMETER);
    return GPI_ERROR;
  }
  size_t length = 0;
  while (length < size_t(count) && text[length]) ++length;  // a NUL ends the text early
  std::vector<uint32_t> codepoints = DecodeText(text, length);
  int advance = TextAdvance(codepoints);
  PresentationSpace state;
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    if (at) ps->position = *at;
    // The copy is taken before the advance, so it holds the string's start while the space already
    // holds its end. The position therefore moves even when no destination is found below.
    state = *ps;
    ps->position.x += advance;
  }
  const FontInfo &font = UiFont();
  int x = int(state.position.x), y = int(state.position.y);
  uint32_t fg = state.Rgb(state.color, false);
  uint32_t bg = state.Rgb(state.backColor, true);
  // y is the baseline and grows upwards: with y 100, descent 4 and ascent 12 the box spans rows 96
  // to 111.
  RECTL box{x, y - font.descent, x + advance, y + font.ascent};
  Destination dest;
  // A space that belongs to a window but has nothing to draw on counts as success; only one
  // without a window fails.
  if (!QueryDestination(state, &dest)) return WindowOf(state) ? GPI_OK : GPI_ERROR;
  if (dest.window.surface) {
    if (state.backMix == BM_OVERPAINT) FillRect(dest.window, box, bg);
    DrawText(dest.window, x, y, std::string(text, length), fg);
    SurfaceChanged(dest.window.surface.get());
    if (TraceEnabled()) Trace("text", std::string(text, length));
    return GPI_OK;
  }
  // Taken again because the lock guards bitmap pixels; it could not be held across
  // QueryDestination.
  std::lock_guard<std::mutex> lock(g.mutex);
  Bitmap &bm = *dest.bitmap;
  bm.colorsAdoptable = false;
  RECTL clip{0, 0, bm.width, bm.height};
  if (state.backMix == BM_OVERPAINT) {
    for (LONG py = std::max<LONG>(box.yBottom, 0); py < std::min<LONG>(box.yTop, bm.height); ++py)
      for (LONG px = std::max<LONG>(box.xLeft, 0); px < std::min<LONG>(box.xRight, bm.width); ++px)
        bm.SetRgb(int(px), int(py), bg);
  }
  // Partly covered pels blend with what is already there, so the background must be filled first.
  RenderText(codepoints, x, y, clip, [&](int px, int py, uint8_t coverage) {
    bm.SetRgb(px, py, coverage == 255 ? fg : Mix(bm.PixelRgb(px, py), fg, coverage));
  });
  return GPI_OK;
}

// Runs f on the space's current position under the lock; FALSE with the error set when the
// handle is not a space or the caller gave no point.
template <typename F>
BOOL OnPosition(HPS hps, PPOINTL point, F &&f) {
  auto ps = Gpi().spaces.Get(hps);
  // With both arguments bad, the handle's error is the one reported.
  if (!ps || !point) return FailWith(ps ? PMERR_INVALID_PARAMETER : PMERR_INVALID_HPS, BOOL(FALSE));
  std::lock_guard<std::mutex> lock(Gpi().mutex);
  f(ps->position);
  return TRUE;
}

}  // namespace
}  // namespace gpi
}  // namespace host

using namespace host;
using namespace host::gpi;

extern "C" {

BOOL GpiMove(HPS hps, PPOINTL pptlPoint) {
  return OnPosition(hps, pptlPoint, [&](POINTL &position) { position = *pptlPoint; });
}

BOOL GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint) {
  return OnPosition(hps, pptlPoint, [&](POINTL &position) { *pptlPoint = position; });
}

LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCSZ pchString) {
  // Refused here because DrawString takes a null point to mean the current position.
  if (!pptlPoint) {
    SetLastError(PMERR_INVALID_PARAMETER);
    return GPI_ERROR;
  }
  return DrawString(hps, pptlPoint, lCount, pchString);
}

LONG GpiCharString(HPS hps, LONG lCount, PCSZ pchString) { return DrawString(hps, nullptr, lCount, pchString); }

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
  if (!Gpi().spaces.Get(hps)) {
    SetLastError(PMERR_INVALID_HPS);
    return FALSE;
  }
  if (lMetricsLength < 0 || (lMetricsLength > 0 && !pfmMetrics)) {
    SetLastError(PMERR_INVALID_PARAMETER);
    return FALSE;
  }
  const FontInfo &font = UiFont();
  FONTMETRICS m{};
  std::strncpy(m.szFamilyname, FontFamily().c_str(), sizeof m.szFamilyname - 1);
  std::strncpy(m.szFacename, FontFace().c_str(), sizeof m.szFacename - 1);
  m.lEmHeight = FontEmHeight();
  m.lXHeight = FontXHeight();
  m.lMaxAscender = font.ascent;
  m.lMaxDescender = font.descent;
  m.lLowerCaseAscent = font.ascent;
  m.lLowerCaseDescent = font.descent;
  m.lInternalLeading = std::max(0, font.ascent + font.descent - FontEmHeight());
  m.lExternalLeading = std::max(0, font.lineHeight - font.ascent - font.descent);
  m.lAveCharWidth = font.averageWidth;
  m.lMaxCharInc = FontMaxAdvance();
  m.lEmInc = FontEmHeight();
  m.lMaxBaselineExt = font.lineHeight;
  // Pels at 96 per inch become tenths of a point: 16 gives 120, or 12 points.
  m.sNominalPointSize = SHORT(FontEmHeight() * 10 * 72 / 96);
  m.sXDeviceRes = 96;
  m.sYDeviceRes = 96;
  m.sFirstChar = 32;
  m.sLastChar = 255;
  m.sDefaultChar = '?' - 32;
  m.sUnderscorePosition = SHORT(std::max(1, font.descent / 2));
  m.sUnderscoreSize = 1;
  // A shorter buffer gets only the leading fields; bytes past the structure stay untouched.
  std::memcpy(pfmMetrics, &m, std::min<size_t>(size_t(lMetricsLength), sizeof m));
  return TRUE;
}

}  // extern "C"
