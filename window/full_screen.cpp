// Full screen: the picture alone on the whole screen, on black. The frame's rectangle, its
// maximized state and its frame controls (attached or not) come back exactly as they were.
#include "resources/resources.h"
#include "shell/shell.h"
#include "window/window.h"

namespace vimora {

namespace {

struct FramePlace {
  BOOL active;
  BOOL maximized;
  BOOL frameHidden;
  SWP normal;  // the rectangle of a normal (not maximized) frame
};

FramePlace saved = {FALSE, FALSE, FALSE, {}};

}  // namespace

BOOL InFullScreen(VOID) { return saved.active; }

VOID ToggleFullScreen(VOID) {
  HWND frame = viewer.hwndFrame;
  if (!saved.active) {
    ULONG style = WinQueryWindowULong(frame, QWL_STYLE);
    if (style & WS_MINIMIZED) return;
    saved.maximized = (style & WS_MAXIMIZED) != 0;
    saved.frameHidden = viewer.frameHidden;
    WinQueryWindowPos(frame, &saved.normal);
    if (!viewer.frameHidden) WinSendMsg(viewer.hwndClient, WM_COMMAND, MPFROMSHORT(IDM_NOFRAME), MPVOID);
    saved.active = TRUE;
    WinSetFullScreen(frame, TRUE);
  } else {
    saved.active = FALSE;
    WinSetFullScreen(frame, FALSE);  // a maximized frame comes back maximized
    if (!saved.maximized)
      WinSetWindowPos(frame, NULLHANDLE, saved.normal.x, saved.normal.y, saved.normal.cx,
                      saved.normal.cy, SWP_MOVE | SWP_SIZE);
    if (!saved.frameHidden && viewer.frameHidden)
      WinSendMsg(viewer.hwndClient, WM_COMMAND, MPFROMSHORT(IDM_NOFRAME), MPVOID);
  }
  SetMenuCheck(IDM_FULLSCREEN, saved.active);
  viewer.needRescale = TRUE;
  WinInvalidateRect(viewer.hwndClient, NULL, FALSE);
}

}  // namespace vimora
