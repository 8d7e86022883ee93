// The window manager's own messages (WMI_*), posted by the display's input and sent from other
// threads, all handled here on the thread that owns the window.
#include <functional>

#include "display/display.h"
#include "internal/paint.h"
#include "wm/state.h"

namespace host {

namespace {

// The display moved or sized a frame: mp1 the lower-left corner, mp2 the size.
void TakeDisplayRect(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  SWP swp;
  if (!WinQueryWindowPos(hwnd, &swp)) return;
  LONG x = SHORT(SHORT1FROMMP(mp1)), y = SHORT(SHORT2FROMMP(mp1));
  LONG cx = SHORT(SHORT1FROMMP(mp2)), cy = SHORT(SHORT2FROMMP(mp2));
  if (swp.fl & SWP_MINIMIZE) return;  // the host keeps a minimized frame's place
  if (cx != swp.cx || cy != swp.cy) {
    // A size soon after the last one: its paints are previews until the sizes stop coming.
    Wm &wm = Wm::Get();
    std::lock_guard<std::mutex> lock(wm.mutex);
    if (auto w = wm.Find(hwnd)) {
      Clock::time_point now = Clock::now();
      if (now < w->resizedAt + kResizeQuiet) w->resizing = true;
      w->resizedAt = now;
    }
  }
  WinSetWindowPos(hwnd, NULLHANDLE, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWPI_FROMDISPLAY);
}

// The display minimized, maximized or restored a frame (WMI_STATE_*).
void TakeDisplayState(HWND hwnd, LONG state) {
  ULONG op = state == WMI_STATE_MINIMIZED   ? SWP_MINIMIZE
             : state == WMI_STATE_MAXIMIZED ? SWP_MAXIMIZE
             : state == WMI_STATE_RESTORED  ? SWP_RESTORE
                                            : 0;
  SWP swp;
  if (!op || !WinQueryWindowPos(hwnd, &swp)) return;
  WinSetWindowPos(hwnd, NULLHANDLE, swp.x, swp.y, swp.cx, swp.cy, op | SWPI_FROMDISPLAY);
}

// The screen's focus came to a frame (it becomes the active one) or went to another application.
void TakeDisplayActivation(HWND hwnd, LONG change) {
  if (change == WMI_ACTIVATE_LOST) {
    if (WinQueryActiveWindow(HWND_DESKTOP) == hwnd) WinSetActiveWindow(HWND_DESKTOP, NULLHANDLE);
  } else if (WinQueryActiveWindow(HWND_DESKTOP) == hwnd) {
    Display::Get().Focus(hwnd);  // active already: take the screen's focus back
  } else {
    WinSetActiveWindow(HWND_DESKTOP, hwnd);
  }
}

}  // namespace

MRESULT EXPENTRY InternalProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WMI_SETRECT:
      TakeDisplayRect(hwnd, mp1, mp2);
      return nullptr;
    case WMI_STATE:
      TakeDisplayState(hwnd, LONGFROMMP(mp1));
      return nullptr;
    case WMI_ACTIVATE:
      TakeDisplayActivation(hwnd, LONGFROMMP(mp1));
      return nullptr;
    case WMI_UPDATE:
      PaintNow(hwnd);
      return nullptr;
    case WMI_DESTROY:
      return MRFROMLONG(WinDestroyWindow(hwnd));
    case WMI_CALL:
      (*static_cast<std::function<void()> *>(mp1))();
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace host
