// Keys the accelerator table does not take: stepping through the list, the view and full
// screen. They reach the client only while it has the keyboard, never while a menu or a dialog
// has it; during a slide show the arrows are the show's (their accelerators are enabled then).
#include "resources/resources.h"
#include "shell/shell.h"
#include "window/window.h"

namespace vimora {

namespace {

BOOL VirtualKey(USHORT vk) {
  switch (vk) {
    case VK_RIGHT:
    case VK_LEFT:
    case VK_UP:
    case VK_DOWN:
      if (ViewPannable()) {
        PanStep(vk == VK_RIGHT ? 1 : (vk == VK_LEFT ? -1 : 0),
                vk == VK_UP ? 1 : (vk == VK_DOWN ? -1 : 0));
      } else if (vk == VK_RIGHT || vk == VK_LEFT) {
        BrowseStep(vk == VK_RIGHT ? BROWSE_NEXT : BROWSE_PREVIOUS);
      }
      return TRUE;
    case VK_PAGEDOWN: BrowseStep(BROWSE_NEXT); return TRUE;
    case VK_PAGEUP: BrowseStep(BROWSE_PREVIOUS); return TRUE;
    case VK_HOME: BrowseStep(BROWSE_FIRST); return TRUE;
    case VK_END: BrowseStep(BROWSE_LAST); return TRUE;
    case VK_F11: ToggleFullScreen(); return TRUE;
    case VK_ESC:
      // Only full screen: elsewhere Escape is what users press to be sure no menu is left
      // open, and closing the viewer then would lose the window.
      if (!InFullScreen()) return FALSE;
      ToggleFullScreen();
      return TRUE;
  }
  return FALSE;
}

BOOL CharacterKey(USHORT ch) {
  switch (ch) {
    case '0': ViewCommand(IDM_FIT); return TRUE;
    case '1': ViewCommand(IDM_ACTUALSIZE); return TRUE;
    case '+':
    case '=': ViewCommand(IDM_ZOOMIN); return TRUE;
    case '-': ViewCommand(IDM_ZOOMOUT); return TRUE;
    case 's': ViewCommand(IDM_SHRINKONLY); return TRUE;
    case 'f': ToggleFullScreen(); return TRUE;
    case 'a': ToggleAnimate(); return TRUE;
    case 'q': WinPostMsg(viewer.hwndClient, WM_COMMAND, MPFROMSHORT(IDM_EXIT), MPVOID); return TRUE;
  }
  return FALSE;
}

}  // namespace

MRESULT ClientChar(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  if (!(fs & (KC_KEYUP | KC_ALT | KC_CTRL))) {
    if ((fs & KC_VIRTUALKEY) && !(fs & KC_SHIFT) && VirtualKey(SHORT2FROMMP(mp2)))
      return (MRESULT)TRUE;
    USHORT ch = SHORT1FROMMP(mp2);
    // A shifted key's press carries its unshifted character; the typed one ('+') follows.
    BOOL unshifted = (fs & KC_SCANCODE) && (fs & KC_SHIFT) && !(ch >= 'a' && ch <= 'z') &&
                     !(ch >= 'A' && ch <= 'Z');
    if ((fs & KC_CHAR) && !unshifted && CharacterKey(ch)) return (MRESULT)TRUE;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT ClientWheel(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  (void)hwnd, (void)msg;
  SHORT delta = SHORT(SHORT2FROMMP(mp2));
  if (delta == 0) return (MRESULT)TRUE;
  if (WinGetKeyState(HWND_DESKTOP, VK_CTRL) & 0x8000)
    ZoomAtPointer(delta > 0 ? 1 : -1, SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1)));
  else
    BrowseStep(delta > 0 ? BROWSE_PREVIOUS : BROWSE_NEXT);
  return (MRESULT)TRUE;
}

}  // namespace vimora
