// The alarm, system values, the menu bar's height and the task list.
#include <algorithm>

#include "display/display.h"
#include "internal/draw.h"
#include "internal/services.h"
#include "internal/wm.h"
#include "wm/state.h"

using namespace host;

namespace host {

// One text line of the UI font plus 6, with no lower bound; SV_CYMENU reports this same figure.
int MenuBarHeight() { return UiFont().lineHeight + 6; }

// The same sum as the menu bar's but at least 18: a line height of 10 gives 16, raised to 18,
// while 16 gives 22.
int TitleBarHeight() { return std::max(18, UiFont().lineHeight + 6); }

}  // namespace host

BOOL WinAlarm(HWND, ULONG rgfType) {
  {
    Wm &wm = Wm::Get();
    std::lock_guard<std::mutex> lock(wm.mutex);
    wm.alarms++;
    Display::Get().Alarm();
  }
  // Traced once the block above has released the lock; a type that is neither WA_WARNING nor
  // WA_NOTE is logged as "error".
  Trace("alarm", rgfType == WA_WARNING ? "warning" : rgfType == WA_NOTE ? "note" : "error");
  return TRUE;
}

LONG WinQuerySysValue(HWND, LONG iSysValue) {
  Wm &wm = Wm::Get();
  // The lock is taken just for the desktop size. ShowPlacement asks for SV_CYTITLEBAR with
  // Wm::mutex held, and std::mutex is not recursive, so locking around the whole switch would
  // deadlock there.
  switch (iSysValue) {
    case SV_DBLCLKTIME: return kDoubleClickMs;
    case SV_CXDBLCLK:
    case SV_CYDBLCLK: return kDoubleClickDistance;
    case SV_CXSIZEBORDER:
    case SV_CYSIZEBORDER: return 4;
    case SV_CXSCREEN: {
      std::lock_guard<std::mutex> lock(wm.mutex);
      return wm.desktop.cx;
    }
    case SV_CYSCREEN: {
      std::lock_guard<std::mutex> lock(wm.mutex);
      return wm.desktop.cy;
    }
    case SV_CYTITLEBAR:
    case SV_CXMINMAXBUTTON:
    case SV_CYMINMAXBUTTON: return TitleBarHeight();
    case SV_CYMENU: return MenuBarHeight();
    case SV_CXICON:
    case SV_CYICON: return 32;
    default:
      SetLastError(PMERR_PARAMETER_OUT_OF_RANGE);
      return 0;
  }
}

HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl) {
  if (!pswctl) {
    SetLastError(PMERR_NULL_POINTER);
    return NULLHANDLE;
  }
  auto entry = std::make_shared<SwitchEntry>();
  entry->data = *pswctl;
  // Forces a terminator, since SwitchTitles reads the array as a C string.
  entry->data.szSwtitle[sizeof entry->data.szSwtitle - 1] = 0;
  return Wm::Get().switches.Add(entry);
}

ULONG WinRemoveSwitchEntry(HSWITCH hsw) {
  // Zero means the entry was removed.
  return Wm::Get().switches.Remove(hsw) ? 0 : 1;
}
