// The About and Help dialogs share one dialog procedure.
#include "resources/resources.h"
#include "shell/shell.h"

namespace vimora {

MRESULT EXPENTRY InfoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      if (LONGFROMMP(mp2) == IDD_HELP) {
        // The Help dialog only closes: it cannot be restored, sized, minimized or maximized.
        HWND sysMenu = WinWindowFromID(hwnd, FID_SYSMENU);
        static const USHORT removed[] = {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE};
        for (USHORT item : removed)
          WinSendMsg(sysMenu, MM_REMOVEITEM, MPFROM2SHORT(item, TRUE), MPVOID);
        WinSendMsg(sysMenu, MM_SETITEMTEXT, MPFROMSHORT(SC_CLOSE), MPFROMP("~Cancel\tAlt+F4"));
      }
      WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_OK));
      return (MRESULT)TRUE;
    case WM_COMMAND:
      WinDismissDlg(hwnd, TRUE);
      return (MRESULT)TRUE;
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
      return (MRESULT)TRUE;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

}  // namespace vimora
