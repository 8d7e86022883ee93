// The view beside the fit: actual size and zoom steps of the square root of two, panned by the
// arrow keys and by dragging with button 1, and Shrink only. The fit view stays the paint's own.
#include <math.h>

#include "resources/resources.h"
#include "shell/shell.h"
#include "window/window.h"

namespace vimora {

namespace {

const LONG kDragThreshold = 4;  // pels the pointer moves with button 1 down before a drag pans

BOOL dragArmed = FALSE;   // button 1 went down over a picture larger than the window
BOOL dragging = FALSE;
POINTL dragLast = {0, 0};

struct ImageSize {
  LONG cx, cy;
};

// The shown image's size, read under the mutex (a worker may be replacing it).
BOOL QueryImageSize(ImageSize *size) {
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  BOOL shown = viewer.hbmImage != NULLHANDLE;
  size->cx = viewer.imageWidth;
  size->cy = viewer.imageHeight;
  DosReleaseMutexSem(viewer.hmtxImage);
  return shown && size->cx > 0 && size->cy > 0;
}

VOID QueryClientSize(LONG *cx, LONG *cy) {
  RECTL r;
  WinQueryWindowRect(viewer.hwndClient, &r);
  *cx = r.xRight - r.xLeft;
  *cy = r.yTop - r.yBottom;
}

// The scale the fit view shows the image at (proportions kept or not, the smaller axis).
double FitScale(LONG imageCx, LONG imageCy, LONG clientCx, LONG clientCy) {
  double sx = (double)clientCx / imageCx, sy = (double)clientCy / imageCy;
  double s = sx < sy ? sx : sy;
  if (viewer.shrinkOnly && s > 1.0) s = 1.0;
  return s;
}

// Keeps the image in view: centred along an axis where it fits, else no margin beyond its edge.
double ClampCenter(double center, LONG imageSize, LONG clientSize, double scale) {
  double shown = imageSize * scale;
  if (shown <= clientSize) return imageSize / 2.0;
  double half = clientSize / (2.0 * scale);
  if (center < half) return half;
  if (center > imageSize - half) return imageSize - half;
  return center;
}

VOID ClampView(const ImageSize &image) {
  LONG cx, cy;
  QueryClientSize(&cx, &cy);
  double s = ZoomScale(viewer.zoomStep);
  viewer.viewCenterX = ClampCenter(viewer.viewCenterX, image.cx, cx, s);
  viewer.viewCenterY = ClampCenter(viewer.viewCenterY, image.cy, cy, s);
}

}  // namespace

VOID SetViewMarks(VOID) {
  SetMenuCheck(IDM_FIT, viewer.viewMode == VIEW_FIT);
  SetMenuCheck(IDM_ACTUALSIZE, viewer.viewMode == VIEW_ZOOM && viewer.zoomStep == 0);
  SetMenuCheck(IDM_SHRINKONLY, viewer.shrinkOnly);
}

namespace {

VOID Repaint(VOID) {
  SetViewMarks();
  WinInvalidateRect(viewer.hwndClient, NULL, FALSE);
}

// The scale the window shows now: the zoom's, or the fit's.
double ShownScale(const ImageSize &image) {
  if (viewer.viewMode == VIEW_ZOOM) return ZoomScale(viewer.zoomStep);
  LONG cx, cy;
  QueryClientSize(&cx, &cy);
  return FitScale(image.cx, image.cy, cx, cy);
}

// Zooms to step, keeping the image point under the client point (x, y) where it is.
VOID ZoomTo(LONG step, const ImageSize &image, LONG x, LONG y) {
  if (step < ZOOM_STEP_MIN) step = ZOOM_STEP_MIN;
  if (step > ZOOM_STEP_MAX) step = ZOOM_STEP_MAX;
  LONG cx, cy;
  QueryClientSize(&cx, &cy);
  double before = ShownScale(image);
  if (viewer.viewMode != VIEW_ZOOM) {
    viewer.viewCenterX = image.cx / 2.0;
    viewer.viewCenterY = image.cy / 2.0;
  }
  double after = ZoomScale(step);
  double px = viewer.viewCenterX + (x - cx / 2.0) / before;
  double py = viewer.viewCenterY + (y - cy / 2.0) / before;
  viewer.viewCenterX = px - (x - cx / 2.0) / after;
  viewer.viewCenterY = py - (y - cy / 2.0) / after;
  viewer.viewMode = VIEW_ZOOM;
  viewer.zoomStep = step;
  ClampView(image);
  Repaint();
}

// One step in or out (direction +1 or -1) from the scale shown, about client point (x, y).
VOID ZoomBy(LONG direction, LONG x, LONG y) {
  ImageSize image;
  if (!QueryImageSize(&image)) return;
  LONG step;
  if (viewer.viewMode == VIEW_ZOOM) {
    step = viewer.zoomStep + direction;
  } else {
    // From the fit: the first step beyond the scale it shows.
    double s = ShownScale(image);
    LONG below = (LONG)floor(2.0 * log2(s) + 1e-9);
    BOOL exact = fabs(ZoomScale(below) - s) < 1e-9 * s;
    step = direction > 0 ? below + 1 : (exact ? below - 1 : below);
  }
  ZoomTo(step, image, x, y);
}

VOID ClientCenter(LONG *x, LONG *y) {
  QueryClientSize(x, y);
  *x /= 2;
  *y /= 2;
}

}  // namespace

double ZoomScale(LONG step) { return pow(2.0, step / 2.0); }

BOOL ViewCopyPoints(const RECTL &client, LONG imageCx, LONG imageCy, POINTL aptl[4], BOOL *sharp,
                    BOOL *board) {
  *sharp = FALSE;
  *board = viewer.viewMode == VIEW_ZOOM;
  if (viewer.hbmImage != viewer.viewBitmap) {
    // A new picture starts in the fit view (or Shrink only).
    viewer.viewBitmap = viewer.hbmImage;
    ReleaseZoomedSource();
    WinPostMsg(viewer.hwndClient, WM_ANIMATIONSTART, MPVOID, MPVOID);
    if (viewer.viewMode != VIEW_FIT) WinPostMsg(viewer.hwndClient, WM_VIEWMARKS, MPVOID, MPVOID);
    viewer.viewMode = VIEW_FIT;
    viewer.zoomStep = 0;
  }
  LONG w = client.xRight - client.xLeft, h = client.yTop - client.yBottom;
  if (imageCx <= 0 || imageCy <= 0 || w <= 0 || h <= 0) return FALSE;
  double s;
  double centerX = imageCx / 2.0, centerY = imageCy / 2.0;
  if (viewer.viewMode == VIEW_ZOOM) {
    s = ZoomScale(viewer.zoomStep);
    centerX = viewer.viewCenterX = ClampCenter(viewer.viewCenterX, imageCx, w, s);
    centerY = viewer.viewCenterY = ClampCenter(viewer.viewCenterY, imageCy, h, s);
  } else if (viewer.shrinkOnly && imageCx <= w && imageCy <= h) {
    s = 1.0;  // a small picture stays at its size, centred
  } else {
    return FALSE;  // the fit view
  }
  // Per axis: the source pels that reach the client, and where they go.
  double originX = client.xLeft + w / 2.0 - centerX * s;
  double originY = client.yBottom + h / 2.0 - centerY * s;
  LONG sx0 = (LONG)floor((client.xLeft - originX) / s), sx1 = (LONG)ceil((client.xRight - originX) / s);
  LONG sy0 = (LONG)floor((client.yBottom - originY) / s), sy1 = (LONG)ceil((client.yTop - originY) / s);
  if (sx0 < 0) sx0 = 0;
  if (sy0 < 0) sy0 = 0;
  if (sx1 > imageCx) sx1 = imageCx;
  if (sy1 > imageCy) sy1 = imageCy;
  aptl[0].x = (LONG)floor(originX + sx0 * s + 0.5);
  aptl[0].y = (LONG)floor(originY + sy0 * s + 0.5);
  aptl[1].x = (LONG)floor(originX + sx1 * s + 0.5);
  aptl[1].y = (LONG)floor(originY + sy1 * s + 0.5);
  aptl[2].x = sx0;
  aptl[2].y = sy0;
  aptl[3].x = sx1;
  aptl[3].y = sy1;
  *sharp = s > 1.0;
  return TRUE;
}

VOID ViewCommand(USHORT id) {
  ImageSize image;
  LONG x, y;
  ClientCenter(&x, &y);
  switch (id) {
    case IDM_FIT:
      viewer.viewMode = VIEW_FIT;
      Repaint();
      break;
    case IDM_ACTUALSIZE:
      if (QueryImageSize(&image)) ZoomTo(0, image, x, y);
      break;
    case IDM_ZOOMIN:
      ZoomBy(1, x, y);
      break;
    case IDM_ZOOMOUT:
      ZoomBy(-1, x, y);
      break;
    case IDM_SHRINKONLY:
      viewer.shrinkOnly = !viewer.shrinkOnly;
      Repaint();
      break;
  }
}

VOID ZoomAtPointer(LONG direction, LONG x, LONG y) { ZoomBy(direction, x, y); }

BOOL ViewPannable(VOID) {
  ImageSize image;
  if (viewer.viewMode != VIEW_ZOOM || !QueryImageSize(&image)) return FALSE;
  LONG cx, cy;
  QueryClientSize(&cx, &cy);
  double s = ZoomScale(viewer.zoomStep);
  return image.cx * s > cx || image.cy * s > cy;
}

VOID PanBy(LONG dx, LONG dy) {
  ImageSize image;
  if (!ViewPannable() || !QueryImageSize(&image)) return;
  double s = ZoomScale(viewer.zoomStep);
  double oldX = viewer.viewCenterX, oldY = viewer.viewCenterY;
  viewer.viewCenterX += dx / s;
  viewer.viewCenterY += dy / s;
  ClampView(image);
  if (viewer.viewCenterX != oldX || viewer.viewCenterY != oldY)
    WinInvalidateRect(viewer.hwndClient, NULL, FALSE);
}

VOID PanStep(LONG dirX, LONG dirY) {
  LONG cx, cy;
  QueryClientSize(&cx, &cy);
  PanBy(dirX * (cx / 8 > 1 ? cx / 8 : 1), dirY * (cy / 8 > 1 ? cy / 8 : 1));
}

VOID DragButtonDown(LONG x, LONG y) {
  dragArmed = ViewPannable();
  dragging = FALSE;
  dragLast.x = x;
  dragLast.y = y;
  if (dragArmed) WinSetCapture(HWND_DESKTOP, viewer.hwndClient);
}

BOOL DragMouseMove(LONG x, LONG y) {
  if (!dragArmed) return FALSE;
  if (!(WinGetKeyState(HWND_DESKTOP, VK_BUTTON1) & 0x8000)) {
    DragButtonUp();
    return FALSE;
  }
  LONG dx = x - dragLast.x, dy = y - dragLast.y;
  if (!dragging && dx * dx + dy * dy < kDragThreshold * kDragThreshold) return TRUE;
  dragging = TRUE;
  dragLast.x = x;
  dragLast.y = y;
  // The picture follows the pointer: its centre moves the other way.
  PanBy(-dx, -dy);
  return TRUE;
}

VOID DragButtonUp(VOID) {
  if (dragArmed) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  dragArmed = FALSE;
  dragging = FALSE;
}

}  // namespace vimora
