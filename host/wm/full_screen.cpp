// WinSetFullScreen: a frame whose client covers the screen.
#include "display/display.h"
#include "host_win.h"
#include "internal/wm.h"
#include "wm/state.h"

using namespace host;

BOOL WinSetFullScreen(HWND hwndFrame, BOOL fFullScreen) {
  Wm &wm = Wm::Get();
  SIZEL desktop;
  bool manager, maximized, fromMaximized;
  RECTL restore;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.FindOrFail(hwndFrame);
    if (!w) return FALSE;
    if (!w->frame || w->parent != HWND_DESKTOP || (w->style & WS_MINIMIZED)) return FALSE;
    if (w->frame->fullScreen == (fFullScreen != FALSE)) return TRUE;
    w->frame->fullScreen = fFullScreen != FALSE;
    desktop = wm.desktop;
    manager = wm.windowManager;
    maximized = (w->style & WS_MAXIMIZED) != 0;
    fromMaximized = w->frame->fullScreenFromMaximized;
    restore = w->frame->restore;
    if (fFullScreen) w->frame->fullScreenFromMaximized = maximized;
  }
  Display &d = Display::Get();
  if (fFullScreen) {
    // A window manager keeps a maximized window maximized under full screen and gives both
    // back; without one the window system restores it first and maximizes it again after.
    if (maximized && !manager) WinSetWindowPos(hwndFrame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
    // A window manager sizes the window to the screen and reports it; without one the window
    // system places it there.
    d.SetFullScreen(hwndFrame, true);
    WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, desktop.cx, desktop.cy,
                    SWP_MOVE | SWP_SIZE | SWP_ZORDER | (manager ? SWPI_FROMDISPLAY : 0));
  } else {
    d.SetFullScreen(hwndFrame, false);
    // A window manager may drop the maximize under full screen, or take leaving it as a restore:
    // the maximize is asked again after the leave, which the manager answers in order. Where
    // the window system saw the maximize go, the rectangle it restores to is set first.
    if (fromMaximized && manager && maximized) {
      d.Maximize(hwndFrame);
    } else if (fromMaximized) {
      WinSetWindowPos(hwndFrame, NULLHANDLE, restore.xLeft, restore.yBottom, restore.xRight,
                      restore.yTop, SWP_MOVE | SWP_SIZE);
      WinSetWindowPos(hwndFrame, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE);
    }
  }
  WinSendMsg(hwndFrame, WM_UPDATEFRAME, MPVOID, MPVOID);
  return TRUE;
}
