// Painting: the image scaled to the client area, stretched at every paint or copied from a
// kept copy of the client's size.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "image/image.h"
#include "shell/shell.h"
#include "window/window.h"

namespace vimora {

const char kRescalingNotice[] = "Re-scaling bitmap, one moment please...";
const char kPaintFailedNotice[] =
    "An error occured while trying to draw bitmap (probably out of memory).";
const char kPaintFailedHint[] = "Try not keeping the scaled image in memory (\"Drawing\" pulldown).";

namespace {

// Where the last paint of an animation's frame drew the picture (target, then source points),
// so that a frame's changed part can be repainted alone.
struct PicturePlace {
  BOOL known = FALSE;
  POINTL points[4];
};
PicturePlace picturePlace;

VOID SetPointer(LONG id) {
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, id, FALSE));
}

LONG LineHeight(VOID) {
  FONTMETRICS metrics;
  memset(&metrics, 0, sizeof metrics);
  GpiQueryFontMetrics(viewer.hpsWindow, sizeof metrics, &metrics);
  return metrics.lMaxBaselineExt;
}

VOID DrawLine(const RECTL &client, LONG line, const char *text) {
  POINTL at = {0, client.yTop - line * LineHeight()};
  GpiCharStringAt(viewer.hpsWindow, &at, (LONG)strlen(text), text);
}

// The colour the margins show: the image's first colour through its palette (or the system
// window colour without one) while palette management is on, its RGB value while it is off;
// black in full screen.
LONG PrepareMarginColor(VOID) {
  if (!viewer.usePalette) {
    GpiCreateLogColorTable(viewer.hpsWindow, LCOL_RESET, LCOLF_RGB, 0, 0, NULL);
    return InFullScreen() ? CLR_BLACK : (LONG)viewer.backgroundColor;
  }
  // An earlier paint may have left RGB mode, where 0 would be black rather than colour 0.
  GpiCreateLogColorTable(viewer.hpsWindow, LCOL_RESET, LCOLF_DEFAULT, 0, 0, NULL);
  return InFullScreen() ? CLR_BLACK : 0;
}

// Kept-copy mode shows the margins in the colour stretch-on-paint mode fills them with: the
// kept bitmap holds only the image's own colours, so the margins are filled in the window
// and only the centred image is copied from it. A zoomed view has margins on up to four sides
// (its target may also reach beyond the client).
VOID FillMargins(const RECTL &client, const POINTL target[2]) {
  LONG color = PrepareMarginColor();
  LONG x0 = std::max(client.xLeft, std::min(client.xRight, target[0].x));
  LONG x1 = std::max(x0, std::min(client.xRight, target[1].x));
  LONG y0 = std::max(client.yBottom, std::min(client.yTop, target[0].y));
  LONG y1 = std::max(y0, std::min(client.yTop, target[1].y));
  RECTL margins[4] = {{client.xLeft, client.yBottom, x0, client.yTop},
                      {x1, client.yBottom, client.xRight, client.yTop},
                      {x0, client.yBottom, x1, y0},
                      {x0, y1, x1, client.yTop}};
  for (RECTL &margin : margins)
    if (margin.xRight > margin.xLeft && margin.yTop > margin.yBottom)
      WinFillRect(viewer.hpsWindow, &margin, color);
}

// A 1-bit image is drawn in the window's foreground (1 bits) and background (0 bits) colours.
// Indices 0 and 1 are the image's colours only while its palette is selected in the window;
// otherwise its two colours are given as RGB values.
VOID SetMonochromeColors(VOID) {
  if (viewer.usePalette && viewer.hpalImage != NULLHANDLE) {
    GpiCreateLogColorTable(viewer.hpsWindow, LCOL_RESET, LCOLF_DEFAULT, 0, 0, NULL);
    GpiSetBackColor(viewer.hpsWindow, 0);
    GpiSetColor(viewer.hpsWindow, 1);
    return;
  }
  GpiCreateLogColorTable(viewer.hpsWindow, LCOL_RESET, LCOLF_RGB, 0, 0, NULL);
  GpiSetBackColor(viewer.hpsWindow, (LONG)viewer.backgroundColor);
  GpiSetColor(viewer.hpsWindow, (LONG)imageForegroundColor);
}

// Rebuilds the kept copy at the client size; FALSE when any step fails.
BOOL RebuildScaledCopy(const RECTL &client, BITMAPINFOHEADER *params, POINTL aptl[4]) {
  if (!viewer.needRescale) DrawLine(client, 1, kRescalingNotice);
  viewer.scaledSize.cx = client.xRight;
  viewer.scaledSize.cy = client.yTop;
  if (viewer.hdcScaled == NULLHANDLE)
    viewer.hdcScaled = DevOpenDC(viewer.hab, OD_MEMORY, "*", 8,
                                 (PDEVOPENDATA)&viewer.memoryDcData, viewer.hdcWindow);
  if (viewer.hpsScaled == NULLHANDLE && viewer.hdcScaled != NULLHANDLE)
    viewer.hpsScaled = GpiCreatePS(viewer.hab, viewer.hdcScaled, &viewer.scaledSize,
                                   PU_PELS | GPIT_NORMAL | GPIA_ASSOC);
  params->cx = (USHORT)viewer.scaledSize.cx;
  params->cy = (USHORT)viewer.scaledSize.cy;
  // On a true-colour display the copy holds colours, so that a picture with a colour table (grey
  // photographs among them) is averaged as it shrinks; indices could only be picked. The
  // palette display keeps the image's indices, which its palette shows.
  if (!viewer.devicePalette) {
    params->cPlanes = 1;
    params->cBitCount = 24;
  }
  if (viewer.hdcScaled == NULLHANDLE || viewer.hpsScaled == NULLHANDLE) return FALSE;
  if (viewer.hpalImage != NULLHANDLE) GpiSelectPalette(viewer.hpsScaled, viewer.hpalImage);
  GpiSetBitmap(viewer.hpsScaled, NULLHANDLE);
  if (viewer.hbmScaled != NULLHANDLE) GpiDeleteBitmap(viewer.hbmScaled);
  viewer.hbmScaled = GpiCreateBitmap(viewer.hpsScaled, (PBITMAPINFOHEADER2)params, 0, NULL, NULL);
  if (GpiSetBitmap(viewer.hpsScaled, viewer.hbmScaled) == HBM_ERROR) return FALSE;
  return GpiBitBlt(viewer.hpsScaled, ShownImageSource(), 4, aptl, ROP_SRCCOPY, BBO_IGNORE) !=
         GPI_ERROR;
}

}  // namespace

VOID KeepProportions(POINTL aptl[2], ULONG imageWidth, ULONG imageHeight) {
  if (imageWidth == 0 || imageHeight == 0) return;
  ULONG w = (ULONG)(aptl[1].x - aptl[0].x);
  ULONG h = (ULONG)(aptl[1].y - aptl[0].y);
  if (imageHeight * w > h * imageWidth) {
    ULONG e = w - (h * imageWidth) / imageHeight;
    aptl[0].x += (LONG)(e >> 1);
    aptl[1].x -= (LONG)(e >> 1);
  } else {
    ULONG e = h - (w * imageHeight) / imageWidth;
    aptl[0].y += (LONG)(e >> 1);
    aptl[1].y -= (LONG)(e >> 1);
  }
}

VOID InvalidatePicturePart(LONG x0, LONG y0, LONG x1, LONG y1) {
  if (!picturePlace.known) {
    WinInvalidateRect(viewer.hwndClient, NULL, FALSE);
    return;
  }
  const POINTL *p = picturePlace.points;
  // The target pels each source pel weighs in: a filtered enlargement blends a pel into those
  // up to one source pel away, a reduction into those its span overlaps; two more for rounding.
  auto span = [](LONG lo, LONG hi, LONG t0, LONG t1, LONG s0, LONG s1, LONG *from, LONG *to) {
    const double scale = (double)(t1 - t0) / (double)std::max<LONG>(1, s1 - s0);
    const LONG margin = (LONG)ceil(std::max(scale, 1.0)) + 2;
    *from = t0 + (LONG)floor((lo - s0) * scale) - margin;
    *to = t0 + (LONG)ceil((hi - s0) * scale) + margin;
  };
  RECTL r;
  span(x0, x1, p[0].x, p[1].x, p[2].x, p[3].x, &r.xLeft, &r.xRight);
  span(y0, y1, p[0].y, p[1].y, p[2].y, p[3].y, &r.yBottom, &r.yTop);
  WinInvalidateRect(viewer.hwndClient, &r, FALSE);
}

MRESULT PaintClient(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Whether an image exists is the mutex's too: a worker may be replacing it right now.
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  if (viewer.hbmImage == NULLHANDLE) {
    DosReleaseMutexSem(viewer.hmtxImage);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  SetPointer(SPTR_WAIT);
  if (WinQueryWindowULong(viewer.hwndFrame, QWL_STYLE) & WS_MINIMIZED) {
    DosReleaseMutexSem(viewer.hmtxImage);
    SetPointer(SPTR_ARROW);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }

  RECTL client;
  HPS hpsPaint = WinBeginPaint(hwnd, NULLHANDLE, &client);
  WinQueryWindowRect(hwnd, &client);
  // A frame sized down to its title bar has no client area to show the image in: no failure.
  if (client.xRight <= client.xLeft || client.yTop <= client.yBottom) {
    WinEndPaint(hpsPaint);
    DosReleaseMutexSem(viewer.hmtxImage);
    SetPointer(SPTR_ARROW);
    return (MRESULT)TRUE;
  }
  BOOL failed = FALSE;
  BITMAPINFOHEADER params;
  memset(&params, 0, sizeof params);
  params.cbFix = sizeof params;
  if (!GpiSetBackMix(viewer.hpsWindow, BM_OVERPAINT) ||
      !GpiQueryBitmapParameters(viewer.hbmImage, &params)) {
    failed = TRUE;
  } else {
    POINTL aptl[4] = {{client.xLeft, client.yBottom},
                      {client.xRight, client.yTop},
                      {0, 0},
                      {params.cx, params.cy}};
    BOOL sharp = FALSE, board = FALSE;
    const BOOL zoomed = ViewCopyPoints(client, params.cx, params.cy, aptl, &sharp, &board);
    if (!zoomed && viewer.keepProportions) KeepProportions(aptl, params.cx, params.cy);
    // A zoomed view, and every frame of an animation, go straight into the window: a kept copy
    // rebuilt for each frame would cost a new bitmap each time.
    const BOOL direct = zoomed || Animating();
    picturePlace.known = Animating();
    if (picturePlace.known) memcpy(picturePlace.points, aptl, sizeof picturePlace.points);

    HPS source = NULLHANDLE;
    BOOL haveSource = TRUE;
    if (direct) {
      // The visible part of the full image straight into the window; the kept copy stays for
      // the fit view.
      source = board && !Animating() ? ZoomedSource() : ShownImageSource();
    } else if (viewer.stretchOnPaint) {
      source = ShownImageSource();
      if (viewer.hpalImage != NULLHANDLE) GpiSelectPalette(viewer.hpsScaled, NULLHANDLE);
      FreeImageResources(&viewer.hdcScaled, &viewer.hpsScaled, &viewer.hbmScaled);
      viewer.scaledSize.cx = viewer.scaledSize.cy = 0;
    } else {
      BOOL reuse = viewer.scaledSize.cx == client.xRight && viewer.scaledSize.cy == client.yTop &&
                   !viewer.needRescale;
      if (!reuse && !RebuildScaledCopy(client, &params, aptl)) {
        failed = TRUE;
        haveSource = FALSE;
      }
      source = viewer.hpsScaled;
      if (!viewer.keepProportions) {
        aptl[0] = {client.xLeft, client.yBottom};
        aptl[1] = {client.xRight, client.yTop};
      }
      // A one-to-one copy of the kept bitmap (its centred image when proportions are kept).
      aptl[2] = aptl[0];
      aptl[3] = aptl[1];
    }

    if (viewer.usePalette && viewer.paletteDirty) RealizePendingPalette();
    if (zoomed || (direct && viewer.keepProportions))
      FillMargins(client, aptl);
    else if (viewer.keepProportions) {
      if (viewer.stretchOnPaint)
        WinFillRect(viewer.hpsWindow, &client, PrepareMarginColor());
      else
        FillMargins(client, aptl);
    }
    if (viewer.monochromeImage) SetMonochromeColors();
    if (haveSource && GpiBitBlt(viewer.hpsWindow, source, 4, aptl, ROP_SRCCOPY,
                                sharp ? BBO_IGNORE | BBO_NOFILTER : BBO_IGNORE) == GPI_ERROR)
      failed = TRUE;
    if (viewer.monochromeImage) {
      GpiSetColor(viewer.hpsWindow, CLR_BLACK);
      GpiSetBackColor(viewer.hpsWindow, CLR_WHITE);
    }
    if (!direct) viewer.needRescale = FALSE;  // a direct paint leaves the kept copy as it was
  }

  if (failed) {
    WinAlarm(HWND_DESKTOP, WA_WARNING);
    DrawLine(client, 1, kPaintFailedNotice);
    if (!viewer.stretchOnPaint) DrawLine(client, 2, kPaintFailedHint);
  }
  WinEndPaint(hpsPaint);
  DosReleaseMutexSem(viewer.hmtxImage);
  SetPointer(SPTR_ARROW);
  return (MRESULT)TRUE;
}

}  // namespace vimora
