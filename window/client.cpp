// The client window procedure: creation and the dispatch of every message it handles.
#include <stdlib.h>

#include "fileops/fileops.h"
#include "shell/shell.h"
#include "resources/resources.h"
#include "slides/slides.h"
#include "window/window.h"

namespace vimora {

namespace {

VOID CreateClient(HWND hwnd) {
  viewer.hwndClient = hwnd;
  // This DC and the presentation space made on it below are kept in viewer, and PaintClient draws
  // through that space rather than the one WinBeginPaint returns.
  viewer.hdcWindow = WinOpenWindowDC(hwnd);
  LONG caps = 0;
  DevQueryCaps(viewer.hdcWindow, CAPS_ADDITIONAL_GRAPHICS, 1, &caps);
  viewer.devicePalette = (caps & CAPS_PALETTE_MANAGER) != 0;
  // A zero page size lets GPI take the page from the associated device context.
  SIZEL page = {0, 0};
  viewer.hpsWindow =
      GpiCreatePS(viewer.hab, viewer.hdcWindow, &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
}

}  // namespace

HWND FrameMenuBar(HWND hwndFrame) {
  // While frameless the menu bar is a child of the object window, not of the frame.
  HWND menu = WinWindowFromID(hwndFrame, FID_MENU);
  return menu != NULLHANDLE ? menu : viewer.hwndMenu;
}

// The menu is looked up on each call, so marks can be set while the frame is hidden too. In the
// message, TRUE extends the item search to submenus, MIA_CHECKED is the mask, and the last value
// sets or clears that bit.
VOID SetMenuCheck(USHORT item, BOOL checked) {
  WinSendMsg(FrameMenuBar(viewer.hwndFrame), MM_SETITEMATTR, MPFROM2SHORT(item, TRUE),
             MPFROM2SHORT(MIA_CHECKED, checked ? MIA_CHECKED : 0));
}

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      CreateClient(hwnd);
      break;
    case WM_PAINT:
      return PaintClient(hwnd, msg, mp1, mp2);
    case WM_ERASEBACKGROUND:
      return (MRESULT)TRUE;
    case WM_REALIZEPALETTE:
      return RealizePaletteMessage(hwnd, msg, mp1, mp2);
    case WM_COMMAND:
      return ClientCommand(hwnd, msg, mp1, mp2);
    case WM_BUTTON1DOWN:
    case WM_BUTTON2DOWN:
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DBLCLK:
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE:
      return ClientMouse(hwnd, msg, mp1, mp2);
    case WM_CHAR:
      return ClientChar(hwnd, msg, mp1, mp2);
    case WM_MOUSEWHEEL:
      return ClientWheel(hwnd, msg, mp1, mp2);
    case WM_BROWSESHOWN:
      BrowseStepDone(LONGFROMMP(mp1));
      return (MRESULT)TRUE;
    case WM_ANIMATIONSTART:
      StartAnimation();
      return (MRESULT)TRUE;
    case WM_TIMER:
      AnimationTimer();
      return (MRESULT)TRUE;
    case WM_VIEWMARKS:
      SetViewMarks();
      return (MRESULT)TRUE;
    case WM_PICTURELOADED:
      BrowsePictureShown();
      return (MRESULT)TRUE;
    case WM_HELP:
      ShowInfoDialog(IDD_HELP);
      return (MRESULT)TRUE;
    case WM_CLOSE:
      return CloseClient(hwnd);
    case WM_SLIDEMARKS:
      SetMenuCheck(IDM_PAUSE, viewer.slidePaused);
      return (MRESULT)TRUE;
    case WM_DROPFILE:
      // A file dropped on the frame loads as a file chosen in the Load dialog does; while a
      // show runs Load is disabled, and so is a drop.
      if (!viewer.slideShowRunning) StartLoadWorker((PCSZ)mp1);
      free(mp1);
      return (MRESULT)TRUE;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace vimora
