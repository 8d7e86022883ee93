/*
 * Builds dialog windows, runs them modally and gives them their default behaviour. LoadDialog
 * turns a template into a DialogSpec in pels, and CreateDialogWindow makes the frame and its
 * controls from it. A Dialog record, registered under the frame's handle, ties the rest together:
 * messages go to the program's procedure, from there to WinDefDlgProc, and what that leaves goes
 * to the frame's own procedure. RunDialog loops until WinDismissDlg sets the record's done flag,
 * and then returns its result. Neither of them destroys the window; WM_DESTROY drops the record.
 */
#include "dialogs/dialogs.h"

#include <algorithm>
#include <memory>

#include "dialogs/layout.h"
#include "dialogs/menus.h"
#include "dialogs/registry.h"
#include "dialogs/resources.h"
#include "internal/services.h"
#include "internal/wm.h"
#include "testing_ctl.h"

namespace host {

namespace {

// button and tabstop are fixed when the control is created. Whether it is disabled or the default
// button is asked from the window each time, as that can change.
struct DialogControl {
  HWND hwnd = NULLHANDLE;
  bool button = false;
  bool tabstop = false;
};

// Lives in the registry from creation to WM_DESTROY. Callers hold it by shared pointer, so the
// done flag that the modal loop watches stays valid even if the window is destroyed meanwhile.
struct Dialog {
  PFNWP proc = nullptr;       // the program's dialog procedure
  PFNWP frameProc = nullptr;  // the frame's own procedure, for what dialogs leave to frames
  HWND owner = NULLHANDLE;
  // Stays DID_ERROR until WinDismissDlg stores a result.
  ULONG result = DID_ERROR;
  bool done = false;
  std::vector<DialogControl> controls;
};

WindowRegistry<Dialog> &Dialogs() {
  static WindowRegistry<Dialog> registry;
  return registry;
}

// The first flag found decides, so a sizing border wins over a dialog border, and that over a thin
// one.
LONG BorderWidth(ULONG flCreate) {
  if (flCreate & FCF_SIZEBORDER) return std::max<LONG>(1, WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER));
  if (flCreate & FCF_DLGBORDER) return 3;
  if (flCreate & FCF_BORDER) return 1;
  return 0;
}

LONG TitleHeight(ULONG flCreate) {
  return (flCreate & FCF_TITLEBAR) ? std::max<LONG>(0, WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR)) : 0;
}

MRESULT EXPENTRY DialogFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::shared_ptr<Dialog> d = Dialogs().Get(hwnd);
  // Without a record, as after WM_DESTROY, the window gets only default handling.
  if (!d) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  PFNWP proc = d->proc ? d->proc : WinDefDlgProc;
  return proc(hwnd, msg, mp1, mp2);
}

// Moves the focus to the next (step 1) or previous (-1) tab stop of the dialog.
void MoveFocus(const Dialog &d, HWND focus, int step) {
  std::vector<HWND> stops;
  // Disabled controls are left out at each move, so the order adapts when a program enables or
  // disables a control.
  for (const DialogControl &c : d.controls)
    if (c.tabstop && !(WinQueryWindowStyle(c.hwnd) & WS_DISABLED)) stops.push_back(c.hwnd);
  if (stops.empty()) return;
  auto it = std::find(stops.begin(), stops.end(), focus);
  int n = int(stops.size());
  // Adding n keeps the remainder from going negative: with three stops, stepping back from index 0
  // gives (0 - 1 + 3) % 3 = 2. If the focus is on none of the stops, a forward step starts at the
  // first and a backward step at the last.
  int index = it == stops.end() ? (step > 0 ? 0 : n - 1) : (int(it - stops.begin()) + step + n) % n;
  WinSetFocus(HWND_DESKTOP, stops[size_t(index)]);
}

// The button Enter presses: the focused push button, else the default one.
HWND EnterButton(const Dialog &d, HWND focus) {
  for (const DialogControl &c : d.controls)
    if (c.button && c.hwnd == focus) return c.hwnd;
  for (const DialogControl &c : d.controls)
    if (c.button && (WinQueryWindowStyle(c.hwnd) & BS_DEFAULT)) return c.hwnd;
  return NULLHANDLE;
}

void PostCommand(HWND dlg, USHORT id, USHORT source) {
  WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(source, FALSE));
}

}  // namespace

SIZEL DialogFrameSize(const DialogSpec &spec) {
  LONG border = BorderWidth(spec.flCreate);
  // The border counts on both sides, the title bar once. An inner size of 200 x 100 with a border
  // of 3 and a title of 20 gives 206 x 126.
  return {spec.inner.cx + 2 * border, spec.inner.cy + 2 * border + TitleHeight(spec.flCreate)};
}

std::vector<HWND> DialogControls(HWND dlg) {
  std::vector<HWND> out;
  if (std::shared_ptr<Dialog> d = Dialogs().Get(dlg))
    for (const DialogControl &c : d->controls) out.push_back(c.hwnd);
  return out;
}

HWND CreateDialogWindow(HWND owner, PFNWP proc, const DialogSpec &spec, LONG x, LONG y, USHORT id,
                        PVOID createParams) {
  SIZEL size = DialogFrameSize(spec);
  FRAMECDATA fcd{sizeof(FRAMECDATA), spec.flCreate, NULLHANDLE, id};
  // WS_SAVEBITS would make the dialog a pop-up, which never takes the activation; a dialog has
  // a surface of its own anyway, so there are no bits under it to save.
  HWND dlg = WinCreateWindow(HWND_DESKTOP, WC_FRAME, spec.title.c_str(), spec.style & ~(WS_VISIBLE | WS_SAVEBITS),
                             x, y, size.cx, size.cy, owner, HWND_TOP, id, &fcd, nullptr);
  if (!dlg) return NULLHANDLE;
  auto d = std::make_shared<Dialog>();
  d->proc = proc;
  d->owner = owner;
  // The record must be registered before the subclassing, because DialogFrameProc looks it up for
  // every message and falls back to WinDefWindowProc without it.
  Dialogs().Set(dlg, d);
  d->frameProc = WinSubclassWindow(dlg, DialogFrameProc);
  if (spec.flCreate & FCF_SYSMENU) HookSystemMenu(dlg);
  // Controls sit inside the border, below the title bar.
  LONG left = BorderWidth(spec.flCreate), bottom = left;
  HWND firstStop = NULLHANDLE;
  for (const ControlSpec &c : spec.controls) {
    // Rounding dialog units may push a control a pel into the border: keep it inside.
    LONG x0 = std::max<LONG>(0, c.rect.xLeft), y0 = std::max<LONG>(0, c.rect.yBottom);
    // The right and top edges are cut to the inner size: a control ending at 201 in a dialog 200
    // wide ends at 200. The size passed below is never negative, even for a control wholly
    // outside.
    LONG x1 = std::min(spec.inner.cx, c.rect.xRight), y1 = std::min(spec.inner.cy, c.rect.yTop);
    HWND ctl = WinCreateWindow(dlg, c.className.c_str(), c.text.c_str(), c.style, x0 + left, y0 + bottom,
                               std::max<LONG>(0, x1 - x0), std::max<LONG>(0, y1 - y0), dlg, HWND_TOP, c.id,
                               nullptr, nullptr);
    // A control that cannot be created is left out, and the dialog opens with the others.
    if (!ctl) continue;
    DialogControl dc;
    dc.hwnd = ctl;
    dc.button = c.className == WC_BUTTON;
    // Push buttons take part in tabbing even when their style lacks WS_TABSTOP.
    dc.tabstop = (c.style & WS_TABSTOP) || dc.button;
    if (dc.tabstop && !firstStop) firstStop = ctl;
    d->controls.push_back(dc);
  }
  // A nonzero answer to WM_INITDLG means that the procedure has placed the focus itself; only
  // after zero does the first tab stop get it.
  if (!LONGFROMMR(WinSendMsg(dlg, WM_INITDLG, MPFROMHWND(firstStop), createParams)) && firstStop)
    WinSetFocus(HWND_DESKTOP, firstStop);
  if (spec.style & WS_VISIBLE) WinShowWindow(dlg, TRUE);
  return dlg;
}

ULONG RunDialog(HWND dlg) {
  std::shared_ptr<Dialog> d = Dialogs().Get(dlg);
  if (!d) {
    SetLastError(PMERR_INVALID_HWND);
    return DID_ERROR;
  }
  HWND focusBefore = WinQueryFocus(HWND_DESKTOP);
  // The window made modal is the owner's top-level window, as the owner may be a child inside it.
  HWND ownerTop = (d->owner && d->owner != HWND_DESKTOP) ? TopLevelOf(d->owner) : NULLHANDLE;
  if (ownerTop) BeginModal(ownerTop);
  // The procedure may have dismissed the dialog already, during WM_INITDLG for instance. Then it
  // is not shown and no loop runs, but the modal state is still ended and the stored result
  // returned.
  if (!d->done) {
    WinShowWindow(dlg, TRUE);
    WinSetActiveWindow(HWND_DESKTOP, dlg);
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    // A focus already inside the dialog, perhaps chosen in WM_INITDLG, is kept. Otherwise the
    // first tab stop gets it, or the frame if there is none.
    if (focus && TopLevelOf(focus) == dlg) {
      WinSetFocus(HWND_DESKTOP, focus);  // again, now that the display shows it
    } else {
      HWND target = NULLHANDLE;
      for (const DialogControl &c : d->controls)
        if (c.tabstop) {
          target = c.hwnd;
          break;
        }
      WinSetFocus(HWND_DESKTOP, target ? target : dlg);
    }
    RunModalLoop(&d->done);
  }
  if (ownerTop) EndModal(ownerTop);
  // The focus moves back before the dialog goes: a key typed as soon as it has gone from the
  // screen belongs to the window below, not to the hidden dialog.
  if (focusBefore && WinIsWindow(NULLHANDLE, focusBefore) && TopLevelOf(focusBefore) != dlg)
    WinSetFocus(HWND_DESKTOP, focusBefore);
  else if (d->owner && d->owner != HWND_DESKTOP && WinIsWindow(NULLHANDLE, d->owner))
    WinSetFocus(HWND_DESKTOP, d->owner);
  // Only hidden: the caller still owns the window and has to destroy it.
  WinShowWindow(dlg, FALSE);
  return d->result;
}

void RegisterDialogClasses(HAB hab) { RegisterFileDialogClass(hab); }

namespace testing {
std::vector<HWND> OpenDialogs() {
  std::vector<HWND> out;
  Dialogs().ForEach([&](HWND hwnd, const std::shared_ptr<Dialog> &) { out.push_back(hwnd); });
  return out;
}
}  // namespace testing

HWND LoadDialog(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams, bool show) {
  // The template's strings may be null and are read as empty ones.
  const DLGTEMPLATE *t = LoadDialogTemplate(hmod, idDlg);
  if (!t) {
    SetLastError(PMERR_RESOURCE_NOT_FOUND);
    return NULLHANDLE;
  }
  DialogUnits units = CurrentDialogUnits();
  DialogSpec spec;
  spec.title = t->title ? t->title : "";
  spec.style = show ? t->style : (t->style & ~WS_VISIBLE);
  spec.flCreate = t->flCreate;
  spec.inner = {units.X(t->cx), units.Y(t->cy)};
  for (ULONG i = 0; i < t->count; ++i) {
    const DLGITEMTEMPLATE &item = t->items[i];
    ControlSpec c;
    c.className = item.className ? item.className : "";
    c.text = item.text ? item.text : "";
    c.style = item.style;
    LONG x = units.X(item.x), y = units.Y(item.y);
    // Position and size are converted separately, so rounding can put the far edge slightly
    // outside the dialog; CreateDialogWindow cuts it back.
    c.rect = {x, y, x + units.X(item.cx), y + units.Y(item.cy)};
    c.id = item.id;
    spec.controls.push_back(c);
  }
  // Relative to the owner's lower left corner, then kept on the screen.
  RECTL origin{};
  // Without an owner, or with the desktop as owner, the origin stays (0, 0), the screen's lower
  // left corner.
  if (hwndOwner && hwndOwner != HWND_DESKTOP) DesktopRect(hwndOwner, &origin);
  SIZEL size = DialogFrameSize(spec);
  LONG x = origin.xLeft + units.X(t->x), y = origin.yBottom + units.Y(t->y);
  if (!hwndParent || hwndParent == HWND_DESKTOP) {
    SIZEL screen{WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
    RECTL r = KeepOnScreen({x, y, x + size.cx, y + size.cy}, screen);
    x = r.xLeft;
    y = r.yBottom;
  }
  // A template with id 0 takes the id it was loaded by.
  return CreateDialogWindow(hwndOwner, pfnDlgProc, spec, x, y, USHORT(t->id ? t->id : idDlg), pCreateParams);
}


}  // namespace host

using namespace host;

extern "C" {

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
  return LoadDialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams, true);
}

ULONG WinProcessDlg(HWND hwndDlg) { return RunDialog(hwndDlg); }

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
  // Loaded hidden, so that RunDialog shows it only after the owner has been made modal.
  HWND dlg = LoadDialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams, false);
  if (!dlg) return DID_ERROR;
  ULONG result = RunDialog(dlg);
  WinDestroyWindow(dlg);
  return result;
}

// Ends the modal loop without destroying the dialog. It may be called before RunDialog starts,
// which then returns this result at once.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  std::shared_ptr<Dialog> d = Dialogs().Get(hwndDlg);
  if (!d) {
    SetLastError(PMERR_INVALID_HWND);
    return FALSE;
  }
  d->result = usResult;
  d->done = true;
  WinShowWindow(hwndDlg, FALSE);
  return TRUE;
}

MRESULT EXPENTRY WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::shared_ptr<Dialog> d = Dialogs().Get(hwnd);
  if (!d) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_INITDLG:
      return MRFROMLONG(FALSE);
    case WM_COMMAND:
      // By default any command closes the dialog with the command's id as the result, so a
      // program's procedure must handle itself those that should leave it open.
      WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
      return 0;
    case WM_CLOSE:
      // Closing becomes a DID_CANCEL command, so the program's procedure sees one kind of cancel
      // whether it comes from Esc, the system menu or Alt+F4.
      PostCommand(hwnd, DID_CANCEL, CMDSRC_OTHER);
      return 0;
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_CLOSE) {
        WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return 0;
      }
      break;
    case WM_CHAR: {
      USHORT fs = SHORT1FROMMP(mp1);
      // Releases are consumed here, so that one key stroke does not act twice.
      if (fs & KC_KEYUP) return MRFROMLONG(TRUE);
      USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
      HWND focus = WinQueryFocus(HWND_DESKTOP);
      if (vk == VK_F4 && (fs & KC_ALT)) {
        WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(TRUE);
      }
      // Must come after the Alt+F4 test, since it hands other Alt and Ctrl combinations to the
      // frame's procedure.
      if (fs & (KC_ALT | KC_CTRL)) break;
      switch (vk) {
        case VK_ENTER:
        case VK_NEWLINE:
          // Enter counts as handled even when no button qualifies; then nothing is posted.
          if (HWND button = EnterButton(*d, focus))
            PostCommand(hwnd, WinQueryWindowUShort(button, QWS_ID), CMDSRC_PUSHBUTTON);
          return MRFROMLONG(TRUE);
        case VK_ESC:
          PostCommand(hwnd, DID_CANCEL, CMDSRC_OTHER);
          return MRFROMLONG(TRUE);
        case VK_TAB:
        case VK_RIGHT:
        case VK_DOWN:
          MoveFocus(*d, focus, 1);
          return MRFROMLONG(TRUE);
        case VK_BACKTAB:
        case VK_LEFT:
        case VK_UP:
          MoveFocus(*d, focus, -1);
          return MRFROMLONG(TRUE);
        default:
          break;
      }
      break;
    }
    case WM_DESTROY: {
      // The record goes before the frame's procedure runs, so a later message for this handle no
      // longer finds the dialog. The local d keeps its contents valid here.
      PFNWP frameProc = d->frameProc;
      Dialogs().Remove(hwnd);
      return frameProc ? frameProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    default:
      break;
  }
  return d->frameProc ? d->frameProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // extern "C"
