// Palette management: the image's own palette in the window, realised and announced.
#include "resources/resources.h"
#include "shell/shell.h"
#include "window/window.h"

namespace vimora {

VOID BroadcastPaletteChange(VOID) {
  WinPostMsg(viewer.hwndClient, WM_REALIZEPALETTE, MPVOID, MPVOID);
  WinBroadcastMsg(HWND_DESKTOP, WM_REALIZEPALETTE, MPVOID, MPVOID, BMSG_POST | BMSG_DESCENDANTS);
}

// Called by the paint, which holds hmtxImage.
VOID RealizePendingPalette(VOID) {
  ULONG realized = 0;
  BroadcastPaletteChange();
  WinRealizePalette(viewer.hwndClient, viewer.hpsWindow, &realized);
  viewer.paletteDirty = FALSE;
}

VOID TogglePalette(VOID) {
  viewer.usePalette = !viewer.usePalette;
  SetMenuCheck(IDM_PALETTE, viewer.usePalette);
  WinInvalidateRect(viewer.hwndClient, NULL, FALSE);
  // A worker may be replacing the palette; the main thread never holds the mutex while a
  // worker waits for it to paint, so taking it here cannot deadlock.
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  GpiSelectPalette(viewer.hpsWindow, viewer.usePalette ? viewer.hpalImage : NULLHANDLE);
  DosReleaseMutexSem(viewer.hmtxImage);
  BroadcastPaletteChange();
}

MRESULT RealizePaletteMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (viewer.usePalette && hwnd == viewer.hwndClient) {
    DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
    BOOL realize = viewer.hpalImage != NULLHANDLE;
    LONG changed = 0;
    if (realize) {
      ULONG realized = 0;
      changed = WinRealizePalette(hwnd, viewer.hpsWindow, &realized);
    }
    DosReleaseMutexSem(viewer.hmtxImage);
    if (realize) {
      if (changed > 0) {
        RECTL rect;
        WinQueryWindowRect(hwnd, &rect);
        WinInvalidateRect(hwnd, &rect, FALSE);
      }
      return (MRESULT)TRUE;
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Clear: called with hmtxImage held.
VOID ReleaseImagePalette(VOID) {
  ULONG realized = 0;
  GpiSelectPalette(viewer.hpsScaled, NULLHANDLE);
  GpiSelectPalette(viewer.hpsImage, NULLHANDLE);
  GpiSelectPalette(viewer.hpsWindow, NULLHANDLE);
  GpiDeletePalette(viewer.hpalImage);
  viewer.hpalImage = NULLHANDLE;
  WinRealizePalette(viewer.hwndClient, viewer.hpsWindow, &realized);
}

VOID RestoreDefaultPalette(VOID) {
  ULONG realized = 0;
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  GpiSelectPalette(viewer.hpsWindow, NULLHANDLE);
  WinRealizePalette(viewer.hwndClient, viewer.hpsWindow, &realized);
  DosReleaseMutexSem(viewer.hmtxImage);
}

}  // namespace vimora
