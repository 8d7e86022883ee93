// Device contexts, presentation spaces, colours, palettes and fills.
#include <algorithm>
#include <cstring>

#include "display_palette.h"
#include "internal/draw.h"
#include "internal/paint.h"
#include "internal/services.h"
#include "objects.h"

namespace host {
namespace gpi {

// Indexed by logical colour number: 1 is blue, 2 is red, and 15 is pale grey.
const uint32_t kDefaultColorTable[kDefaultTableSize] = {
    kSystemWindowColor, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000,
    0x808080,           0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC};

State &Gpi() {
  static State state;
  return state;
}

// Resolves a logical colour in a fixed order: the special constants first, even in RGB mode, then
// a direct RGB value, then the selected palette, and last the colour table.
uint32_t PresentationSpace::Rgb(LONG value, bool background) const {
  switch (value) {
    case CLR_WHITE: case CLR_TRUE: return 0xFFFFFF;
    case CLR_BLACK: case CLR_FALSE: return 0x000000;
    case CLR_DEFAULT: return background ? Rgb(CLR_BACKGROUND, true) : 0x000000;
    default: break;
  }
  if (rgbMode) return uint32_t(value) & 0xFFFFFF;
  if (value < 0) return 0;
  // Numbers past the end wrap round: in a palette of 16 colours, 18 selects entry 2.
  if (palette && !palette->colors.empty()) return palette->colors[size_t(value) % palette->colors.size()];
  // The modulo needs a table that is not empty; GpiCreateLogColorTable only grows it or resets it
  // to the default entries.
  return table[size_t(value) % table.size()];
}

// A paint window takes precedence over the device context. A memory context has no window, which
// sends the caller to the selected bitmap.
HWND WindowOf(const PresentationSpace &ps) {
  if (ps.paintWindow) return ps.paintWindow;
  if (ps.dc && !ps.dc->memory) return ps.dc->hwnd;
  return NULLHANDLE;
}

bool QueryDestination(const PresentationSpace &ps, Destination *dest) {
  HWND hwnd = WindowOf(ps);
  // Once a window is known there is no fall back to the bitmap: a window without a surface makes
  // the query fail.
  if (hwnd) return QueryDrawTarget(hwnd, &dest->window) && dest->window.surface;
  if (!ps.bitmap) return false;
  dest->bitmap = ps.bitmap;
  return true;
}

std::vector<uint32_t> DefaultBitmapColors(int bits) {
  switch (bits) {
    case 1: return {0x000000, 0xFFFFFF};
    case 4: return {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xCCCCCC,
                    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    case 8: {
      std::vector<uint32_t> c;
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) c.push_back(uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51));
      // The cube takes 216 entries and 40 greys fill the rest, from 0 through 6 (255 / 39) up to
      // 255. The factor 0x010101 copies the grey into all three channels.
      for (int i = 0; c.size() < 256; ++i) c.push_back(uint32_t(i * 255 / 39) * 0x010101u);
      return c;
    }
    default: return {};
  }
}

namespace {

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

std::shared_ptr<PresentationSpace> Space(HPS hps) {
  auto ps = Gpi().spaces.Get(hps);
  if (!ps) SetLastError(PMERR_INVALID_HPS);
  return ps;
}

// Runs f on the space under the lock; failure when the handle is not a presentation space.
template <typename T, typename F>
T OnSpace(HPS hps, T failure, F &&f) {
  // The shared pointer keeps the space alive while f runs, even if another thread destroys the
  // handle. As f runs with the state mutex held, it must not call anything that takes that mutex
  // again.
  auto ps = Space(hps);
  if (!ps) return failure;
  std::lock_guard<std::mutex> lock(Gpi().mutex);
  return f(*ps);
}

void FillBitmap(Bitmap &bm, const RECTL &r, uint32_t rgb) {
  // Clipping to the bitmap comes first, as the loops below write without bounds checks. The right
  // and top edges are exclusive.
  LONG x0 = std::max<LONG>(r.xLeft, 0), x1 = std::min<LONG>(r.xRight, bm.width);
  LONG y0 = std::max<LONG>(r.yBottom, 0), y1 = std::min<LONG>(r.yTop, bm.height);
  if (x0 >= x1 || y0 >= y1) return;
  if (bm.bits == 24) {
    for (LONG y = y0; y < y1; ++y) {
      // 24-bit pels are stored as blue, green, red.
      uint8_t *p = bm.Row(int(y)) + size_t(x0) * 3;
      for (LONG x = x0; x < x1; ++x, p += 3) {
        p[0] = uint8_t(rgb);
        p[1] = uint8_t(rgb >> 8);
        p[2] = uint8_t(rgb >> 16);
      }
    }
    return;
  }
  // An indexed bitmap cannot hold an arbitrary colour, so the nearest entry is looked up once and
  // used for the whole rectangle.
  uint32_t index = uint32_t(NearestIndex(bm.colors.data(), int(bm.colors.size()), rgb));
  // The index is only meaningful with the present colours, so the flag is cleared before such pels
  // are written.
  bm.colorsAdoptable = false;
  for (LONG y = y0; y < y1; ++y)
    for (LONG x = x0; x < x1; ++x) bm.SetIndex(int(x), int(y), index);
}

}  // namespace

// Fills a rectangle of the space's destination; shared by WinFillRect and text backgrounds.
bool FillSpace(const PresentationSpace &ps, const RECTL &rect, uint32_t rgb) {
  Destination dest;
  if (!QueryDestination(ps, &dest)) return false;
  if (dest.window.surface) {
    FillRect(dest.window, rect, rgb);
    SurfaceChanged(dest.window.surface.get());
    return true;
  }
  std::lock_guard<std::mutex> lock(Gpi().mutex);
  FillBitmap(*dest.bitmap, rect, rgb);
  return true;
}

}  // namespace gpi

// The paint's presentation space draws into its window without a device context.
HPS AcquirePaintPS(HWND hwnd) {
  if (!hwnd) return gpi::FailWith(PMERR_INVALID_PARAMETER, HPS(NULLHANDLE));
  auto ps = std::make_shared<gpi::PresentationSpace>();
  // WindowOf looks at paintWindow first, so this space reaches its window although it has no
  // device context.
  ps->paintWindow = hwnd;
  HPS hps = gpi::Gpi().spaces.Add(ps);
  if (!hps) SetLastError(PMERR_INSUFFICIENT_MEMORY);
  return hps;
}

void ReleasePaintPS(HPS hps) { GpiDestroyPS(hps); }

}  // namespace host

using namespace host;
using namespace host::gpi;

extern "C" {

HDC DevOpenDC(HAB, LONG lType, PCSZ pszToken, LONG, PDEVOPENDATA pdopData, HDC) {
  (void)pszToken;
  auto dc = std::make_shared<DeviceContext>();
  if (lType == OD_MEMORY) {
    dc->memory = true;
  } else if (lType == OD_INFO || lType == OD_DIRECT) {
    // An information context for the display: queries only.
    if (pdopData && pdopData->pszDriverName && std::strcmp(pdopData->pszDriverName, "DISPLAY") != 0) {
      SetLastError(PMERR_INVALID_PARAMETER);
      return NULLHANDLE;
    }
  } else {
    SetLastError(PMERR_INVALID_PARAMETER);
    return NULLHANDLE;
  }
  HDC hdc = Gpi().dcs.Add(dc);
  if (!hdc) SetLastError(PMERR_INSUFFICIENT_MEMORY);
  return hdc;
}

LONG DevCloseDC(HDC hdc) {
  State &g = Gpi();
  std::lock_guard<std::mutex> lock(g.mutex);
  auto dc = g.dcs.Get(hdc);
  if (!dc) return FailWith(PMERR_INVALID_HDC, DEV_ERROR);
  // A context in use cannot be closed: the space has to be detached with a null GpiAssociate, or
  // destroyed, beforehand.
  if (dc->ps) {
    SetLastError(PMERR_DC_IS_ASSOCIATED);
    return DEV_ERROR;
  }
  // The window's entry goes together with the handle, so the next WinOpenWindowDC creates a new
  // context.
  if (!dc->memory && dc->hwnd) g.windowDcs.erase(dc->hwnd);
  g.dcs.Remove(hdc);
  return DEV_OK;
}

BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray) {
  if (!Gpi().dcs.Get(hdc)) return Fail(PMERR_INVALID_HDC);
  // A null array is accepted only when no values are asked for.
  if (lStart < 0 || lCount < 0 || (lCount > 0 && !alArray)) return Fail(PMERR_INVALID_PARAMETER);
  bool eight = PaletteDisplay();
  for (LONG i = 0; i < lCount; ++i) {
    LONG v = 0;
    // Element i receives capability lStart + i; capabilities not listed here read as 0.
    switch (lStart + i) {
      case CAPS_COLOR_PLANES: v = 1; break;
      case CAPS_COLOR_BITCOUNT: v = eight ? 8 : 24; break;
      case CAPS_COLORS: v = eight ? 256 : 16777216; break;
      case CAPS_PHYS_COLORS: v = eight ? 256 : 16777216; break;
      case CAPS_ADDITIONAL_GRAPHICS: v = CAPS_RASTER_BITBLT | (eight ? CAPS_PALETTE_MANAGER : 0); break;
      default: v = 0; break;
    }
    alArray[i] = v;
  }
  return TRUE;
}

HDC WinOpenWindowDC(HWND hwnd) {
  if (!hwnd) return FailWith(PMERR_INVALID_PARAMETER, NULLHANDLE);
  State &g = Gpi();
  std::lock_guard<std::mutex> lock(g.mutex);
  auto it = g.windowDcs.find(hwnd);
  // A window keeps one context until it is closed, so repeated calls return the same handle. The
  // entry counts only while its handle still resolves.
  if (it != g.windowDcs.end() && g.dcs.Get(it->second)) return it->second;
  auto dc = std::make_shared<DeviceContext>();
  dc->hwnd = hwnd;
  HDC hdc = g.dcs.Add(dc);
  if (!hdc) return FailWith(PMERR_INSUFFICIENT_MEMORY, NULLHANDLE);
  g.windowDcs[hwnd] = hdc;
  return hdc;
}

BOOL GpiAssociate(HPS hps, HDC hdc) {
  State &g = Gpi();
  // The lock spans both lookups and the linking, so two threads cannot attach different spaces to
  // one context.
  std::lock_guard<std::mutex> lock(g.mutex);
  auto ps = g.spaces.Get(hps);
  if (!ps) return Fail(PMERR_INVALID_HPS);
  // A null context detaches. The bitmap selected in the space is released as well, and both ends
  // of the link are cleared, after which the context can be closed or attached elsewhere.
  if (!hdc) {
    if (ps->bitmap) {
      ps->bitmap->selectedIn = NULLHANDLE;
      ps->bitmap.reset();
      ps->hbm = NULLHANDLE;
    }
    if (ps->dc) ps->dc->ps = NULLHANDLE;
    ps->dc.reset();
    ps->hdc = NULLHANDLE;
    return TRUE;
  }
  auto dc = g.dcs.Get(hdc);
  if (!dc) return Fail(PMERR_INVALID_HDC);
  // Attaching the same pair again succeeds without change; this test has to precede the next one,
  // which would refuse it.
  if (ps->dc == dc) return TRUE;
  // Neither side may have a partner already; moving a space to another context takes a detach
  // first.
  if (dc->ps || ps->dc) return Fail(PMERR_DC_IS_ASSOCIATED);
  dc->ps = hps;
  ps->dc = dc;
  ps->hdc = hdc;
  return TRUE;
}

HPS GpiCreatePS(HAB, HDC hdc, PSIZEL psizlSize, ULONG flOptions) {
  State &g = Gpi();
  auto ps = std::make_shared<PresentationSpace>();
  if (psizlSize) ps->page = *psizlSize;
  std::shared_ptr<DeviceContext> dc;
  // The context is checked before the space gets a handle, so a bad one leaves nothing to undo.
  // Without GPIA_ASSOC the hdc argument is ignored.
  if (flOptions & GPIA_ASSOC) {
    dc = g.dcs.Get(hdc);
    if (!dc) return FailWith(PMERR_INVALID_HDC, NULLHANDLE);
  }
  HPS hps = g.spaces.Add(ps);
  if (!hps) return FailWith(PMERR_INSUFFICIENT_MEMORY, NULLHANDLE);
  // GpiAssociate takes the state mutex itself, so it must not be held here. If the context already
  // has a space, the new one is removed again.
  if (dc && !GpiAssociate(hps, hdc)) {
    g.spaces.Remove(hps);
    return NULLHANDLE;
  }
  return hps;
}

BOOL GpiDestroyPS(HPS hps) {
  State &g = Gpi();
  std::lock_guard<std::mutex> lock(g.mutex);
  auto ps = g.spaces.Remove(hps);
  if (!ps) return Fail(PMERR_INVALID_HPS);
  // Everything the space referred to is let go: the bitmap can be selected elsewhere, the palette
  // loses one selection, and the context stays open without a partner.
  if (ps->bitmap) ps->bitmap->selectedIn = NULLHANDLE;
  if (ps->palette) --ps->palette->selections;
  if (ps->dc) ps->dc->ps = NULLHANDLE;
  return TRUE;
}

BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount, PLONG alTable) {
  auto ps = Space(hps);
  if (!ps) return FALSE;
  if (lCount < 0 || (lCount > 0 && !alTable) || lStart < 0) return Fail(PMERR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(Gpi().mutex);
  // The reset comes before the format is handled, so entries passed in the same call are laid over
  // the default table.
  if (flOptions & LCOL_RESET) {
    ps->rgbMode = false;
    ps->customTable = false;
    ps->table.assign(kDefaultColorTable, kDefaultColorTable + kDefaultTableSize);
  }
  switch (lFormat) {
    case LCOLF_RGB:
      // In this mode Rgb takes values as colours directly; the table is kept but not consulted.
      ps->rgbMode = true;
      return TRUE;
    case LCOLF_DEFAULT:
      return TRUE;
    case LCOLF_CONSECRGB:
      // The table is limited to 65536 entries.
      if (lStart + lCount > 65536) return Fail(PMERR_INVALID_PARAMETER);
      if (lCount == 0) return TRUE;
      ps->rgbMode = false;
      ps->customTable = true;
      // Entries skipped by the growth become black: two colours from index 20 on a 16-entry table
      // extend it to 22, with 16 to 19 set to 0.
      if (ps->table.size() < size_t(lStart + lCount)) ps->table.resize(size_t(lStart + lCount), 0);
      for (LONG i = 0; i < lCount; ++i) ps->table[size_t(lStart + i)] = uint32_t(alTable[i]) & 0xFFFFFF;
      return TRUE;
    case LCOLF_INDRGB:
      // The array holds pairs of index and colour, so its length has to be even.
      if (lCount & 1) return Fail(PMERR_INVALID_PARAMETER);
      ps->rgbMode = false;
      ps->customTable = lCount > 0 || ps->customTable;
      for (LONG i = 0; i < lCount; i += 2) {
        LONG index = alTable[i];
        if (index < 0 || index >= 65536) return Fail(PMERR_INVALID_PARAMETER);
        if (ps->table.size() <= size_t(index)) ps->table.resize(size_t(index) + 1, 0);
        ps->table[size_t(index)] = uint32_t(alTable[i + 1]) & 0xFFFFFF;
      }
      return TRUE;
    default:
      return Fail(PMERR_INVALID_PARAMETER);
  }
}

BOOL GpiSetColor(HPS hps, LONG lColor) {
  // The logical value is stored as given and not resolved to RGB, so GpiQueryColor returns the
  // same number.
  return OnSpace(hps, BOOL(FALSE), [&](PresentationSpace &ps) { ps.color = lColor; return BOOL(TRUE); });
}

LONG GpiQueryColor(HPS hps) {
  return OnSpace(hps, LONG(GPI_ALTERROR), [](PresentationSpace &ps) { return ps.color; });
}

BOOL GpiSetBackColor(HPS hps, LONG lColor) {
  return OnSpace(hps, BOOL(FALSE), [&](PresentationSpace &ps) { ps.backColor = lColor; return BOOL(TRUE); });
}

LONG GpiQueryBackColor(HPS hps) {
  return OnSpace(hps, LONG(GPI_ALTERROR), [](PresentationSpace &ps) { return ps.backColor; });
}

BOOL GpiSetBackMix(HPS hps, LONG lMixMode) {
  if (lMixMode != BM_DEFAULT && lMixMode != BM_OVERPAINT && lMixMode != BM_LEAVEALONE) return Fail(PMERR_INVALID_PARAMETER);
  return OnSpace(hps, BOOL(FALSE), [&](PresentationSpace &ps) {
    // The default is stored as the mode it stands for, so a query after setting BM_DEFAULT returns
    // BM_LEAVEALONE.
    ps.backMix = lMixMode == BM_DEFAULT ? BM_LEAVEALONE : lMixMode;
    return BOOL(TRUE);
  });
}

LONG GpiQueryBackMix(HPS hps) {
  return OnSpace(hps, LONG(GPI_ALTERROR), [](PresentationSpace &ps) { return ps.backMix; });
}

BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor) {
  auto ps = Space(hps);
  if (!ps) return FALSE;
  if (!prcl) return Fail(PMERR_INVALID_PARAMETER);
  // The fill works on a copy taken under the lock. FillSpace may take the same mutex, so the lock
  // must be released first, and later changes by other threads do not affect this fill.
  PresentationSpace snapshot;
  {
    std::lock_guard<std::mutex> lock(Gpi().mutex);
    snapshot = *ps;
  }
  return FillSpace(snapshot, *prcl, snapshot.Rgb(lColor, false)) ? TRUE : Fail(PMERR_INVALID_HPS);
}

HPAL GpiCreatePalette(HAB, ULONG, ULONG ulFormat, ULONG ulCount, PULONG aulTable) {
  // An empty palette is refused here, and at most 65536 colours are accepted.
  if (ulFormat != LCOLF_CONSECRGB || ulCount == 0 || ulCount > 65536 || !aulTable) {
    SetLastError(PMERR_INVALID_PARAMETER);
    return NULLHANDLE;
  }
  auto pal = std::make_shared<Palette>();
  pal->colors.reserve(ulCount);
  for (ULONG i = 0; i < ulCount; ++i) pal->colors.push_back(aulTable[i] & 0xFFFFFF);
  HPAL hpal = Gpi().palettes.Add(pal);
  if (!hpal) SetLastError(PMERR_INSUFFICIENT_MEMORY);
  return hpal;
}

HPAL GpiSelectPalette(HPS hps, HPAL hpal) {
  State &g = Gpi();
  std::lock_guard<std::mutex> lock(g.mutex);
  auto ps = g.spaces.Get(hps);
  if (!ps) return FailWith(PMERR_INVALID_HPS, PAL_ERROR);
  std::shared_ptr<Palette> pal;
  // A null handle is valid and leaves the space with no palette.
  if (hpal) {
    pal = g.palettes.Get(hpal);
    if (!pal) return FailWith(PMERR_INVALID_HPAL, PAL_ERROR);
  }
  HPAL previous = ps->hpal;
  // The old selection is given up before the new one is counted, so selecting the same palette
  // again goes from 1 to 0 and back to 1.
  if (ps->palette) --ps->palette->selections;
  ps->palette = pal;
  ps->hpal = hpal;
  if (pal) ++pal->selections;
  return previous;
}

BOOL GpiDeletePalette(HPAL hpal) {
  State &g = Gpi();
  std::lock_guard<std::mutex> lock(g.mutex);
  auto pal = g.palettes.Get(hpal);
  if (!pal) return Fail(PMERR_INVALID_HPAL);
  // The count covers all spaces that hold the palette, so each has to select another or be
  // destroyed before deletion succeeds.
  if (pal->selections > 0) return Fail(PMERR_PALETTE_SELECTED);
  g.palettes.Remove(hpal);
  return TRUE;
}

LONG WinRealizePalette(HWND, HPS hps, PULONG pcclr) {
  std::vector<uint32_t> colors;
  bool any = false;
  {
    State &g = Gpi();
    std::lock_guard<std::mutex> lock(g.mutex);
    auto ps = g.spaces.Get(hps);
    if (!ps) {
      SetLastError(PMERR_INVALID_HPS);
      return GPI_ALTERROR;
    }
    if (ps->palette) {
      // The colours are copied so that the state mutex is free again before RealizeColors takes
      // the palette's own mutex; the two are not held together here.
      colors = ps->palette->colors;
      any = true;
    }
  }
  // This reports the size of the palette, capped at the physical slots: 300 colours give 256. The
  // number of slots that changed is the return value instead.
  if (pcclr) *pcclr = any ? ULONG(std::min<size_t>(colors.size(), size_t(kPhysicalSlots))) : 0;
  // Without a selected palette the null pointer restores the default slots.
  return RealizeColors(any ? &colors : nullptr);
}

}  // extern "C"
