// What frames get from the menus: the menu bar and accelerator table of their resources,
// accelerator translation before dispatch, keyboard menu mode, and the system menu.
#include <cctype>
#include <memory>
#include <vector>

#include "dialogs/accel.h"
#include "dialogs/menus.h"
#include "dialogs/registry.h"
#include "dialogs/resources.h"
#include "host.h"
#include "internal/controls.h"
#include "internal/handles.h"
#include "internal/services.h"
#include "internal/wm.h"
#include "testing_ctl.h"

namespace host {

namespace {

// The haccel field is set only by WinSetAccelTable; a table loaded by AttachFrameAccelerators
// fills accel alone.
struct FrameMenus {
  HWND menu = NULLHANDLE;  // kept while the frame's controls are detached
  HACCEL haccel = NULLHANDLE;
  // Shared ownership keeps the table usable here after its handle is destroyed.
  std::shared_ptr<std::vector<ACCEL>> accel;
};

WindowRegistry<FrameMenus> &Frames() {
  static WindowRegistry<FrameMenus> registry;
  return registry;
}

HandleTable<std::vector<ACCEL>> &AccelTables() {
  static HandleTable<std::vector<ACCEL>> table(HandleType::Accel);
  return table;
}

std::shared_ptr<FrameMenus> FrameEntry(HWND frame) {
  std::shared_ptr<FrameMenus> entry = Frames().Get(frame);
  if (!entry) {
    entry = std::make_shared<FrameMenus>();
    Frames().Set(frame, entry);
  }
  return entry;
}

// The frame-control windows whose MM_* messages act on the frame's system menu.
struct SystemMenuButton {
  PFNWP previous = nullptr;
  HWND frame = NULLHANDLE;
};
WindowRegistry<SystemMenuButton> &SystemButtons() {
  static WindowRegistry<SystemMenuButton> registry;
  return registry;
}

MRESULT EXPENTRY SystemMenuButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::shared_ptr<SystemMenuButton> b = SystemButtons().Get(hwnd);
  // Without a record the previous procedure is unknown, so the default one answers.
  if (!b) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  MRESULT result = 0;
  if (HandleMenuMessage(SystemMenuOf(b->frame), hwnd, msg, mp1, mp2, &result)) return result;
  PFNWP previous = b->previous;
  // The record goes before the old procedure sees WM_DESTROY; the pointer was copied above for
  // that last call.
  if (msg == WM_DESTROY) SystemButtons().Remove(hwnd);
  return previous ? previous(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The frame that owns the window, for accelerators: the nearest ancestor that has a table.
HWND AcceleratorFrame(HWND hwnd, std::shared_ptr<FrameMenus> *entry) {
  for (HWND w = hwnd; w && w != HWND_DESKTOP && w != HWND_OBJECT; w = WinQueryWindow(w, QW_PARENT)) {
    // An entry holding only a menu also ends the climb, since keyboard menu mode needs that frame
    // too.
    std::shared_ptr<FrameMenus> e = Frames().Get(w);
    if (e) {
      *entry = e;
      return w;
    }
  }
  return NULLHANDLE;
}

// Rewrites msg in place into the accelerator's command. On false msg is untouched, so the caller
// can go on treating it as a key.
bool TranslateWith(HWND frame, const std::vector<ACCEL> &table, HWND menu, QMSG *msg) {
  KeyStroke key = KeyFromChar(msg->mp1, msg->mp2);
  const ACCEL *a = MatchAccelerator(table, key);
  if (!a) return false;
  if (std::shared_ptr<MenuModel> model = MenuModelOf(menu)) {
    USHORT attr = 0;
    // A disabled menu item also disables its accelerator. If the query fails, as for a command the
    // menu can't answer for, the accelerator still fires.
    if (model->QueryAttr(a->cmd, true, MIA_DISABLED, &attr) && (attr & MIA_DISABLED)) return false;
  }
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  // System commands go to the frame itself, others to the client when there is one. AF_SYSCOMMAND
  // takes precedence over AF_HELP if both are set.
  msg->hwnd = (a->fs & AF_SYSCOMMAND) ? frame : (client ? client : frame);
  msg->msg = (a->fs & AF_SYSCOMMAND) ? WM_SYSCOMMAND : (a->fs & AF_HELP) ? WM_HELP : WM_COMMAND;
  msg->mp1 = MPFROMSHORT(a->cmd);
  msg->mp2 = MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE);
  return true;
}

// Carries the state of an Alt press from one TranslateAccelerator call to the next, separately for
// each thread.
thread_local bool altAlone = false;

}  // namespace

HWND CreateFrameMenu(HWND frame, HMODULE module, ULONG id) {
  std::vector<MenuItemNode> items;
  if (!LoadMenuTree(module, id, &items)) return NULLHANDLE;
  HWND bar = CreateMenuBar(frame, std::make_shared<MenuModel>(std::move(items)));
  if (bar) FrameEntry(frame)->menu = bar;
  return bar;
}

// The table is loaded aside and attached only on success, so a failed load leaves the frame's
// earlier accelerators alone.
void AttachFrameAccelerators(HWND frame, HMODULE module, ULONG id) {
  auto table = std::make_shared<std::vector<ACCEL>>();
  if (!LoadAccelerators(module, id, table.get())) return;
  FrameEntry(frame)->accel = table;
}

void HookSystemMenu(HWND frame) {
  HWND button = WinWindowFromID(frame, FID_SYSMENU);
  // Hooking twice would store SystemMenuButtonProc as its own previous procedure and recurse
  // without end, so a button with a record is skipped.
  if (!button || SystemButtons().Get(button)) return;
  auto b = std::make_shared<SystemMenuButton>();
  b->frame = frame;
  // Registered before subclassing, so the procedure finds its record from the first message. Until
  // the assignment below, previous is null and WinDefWindowProc stands in.
  SystemButtons().Set(button, b);
  b->previous = WinSubclassWindow(button, SystemMenuButtonProc);
}

// Tries, in order, a menu mode already running, the frame's accelerators, and starting menu mode.
// TRUE means msg was redirected to the menu bar, turned into a command, or blanked to WM_NULL.
// FALSE leaves it a key, though its hwnd may have moved from the menu bar to the client.
BOOL TranslateAccelerator(HAB, QMSG *msg) {
  if (!msg || msg->msg != WM_CHAR) return FALSE;
  if (MenuModelOf(msg->hwnd)) {
    if (!IsMenuBar(msg->hwnd) || InMenuMode(msg->hwnd)) return FALSE;  // keys of menu mode
    // Typed ahead of the end of menu mode: they belong to the frame's client again.
    HWND frame = WinQueryWindow(msg->hwnd, QW_PARENT);
    HWND client = WinWindowFromID(frame, FID_CLIENT);
    if (!client) return FALSE;
    msg->hwnd = client;
  }
  std::shared_ptr<FrameMenus> entry;
  HWND frame = AcceleratorFrame(msg->hwnd, &entry);
  if (!frame) return FALSE;
  if (entry->menu && InMenuMode(entry->menu)) {
    // Keys typed ahead of the focus change belong to the menu too.
    msg->hwnd = entry->menu;
    return TRUE;
  }
  KeyStroke key = KeyFromChar(msg->mp1, msg->mp2);
  USHORT fs = SHORT1FROMMP(msg->mp1);
  // Alt pressed and released with no other key between starts menu mode.
  bool lone = false;
  if (key.virtualKey == VK_ALT) {
    // A fresh press sets the flag, while auto-repeat only keeps it. With Alt down, X, then Alt
    // repeating, X clears the flag and the repeats don't set it again.
    if (!key.keyUp) altAlone = !(fs & KC_PREVDOWN) || altAlone;
    else lone = altAlone && (fs & KC_LONEKEY);  // the router knows of keys we never saw
    if (key.keyUp) altAlone = false;
  } else if (!key.keyUp) {
    // Only a press spoils a lone Alt; releasing a key that was held before it does not.
    altAlone = false;
  }
  // Accelerators come before mnemonics, so a table entry for Alt+F wins over a menu title with the
  // mnemonic F.
  if (entry->accel && TranslateWith(frame, *entry->accel, entry->menu, msg)) return TRUE;
  // Keyboard menu mode, only while the menu bar is attached to the frame.
  bool attached = entry->menu && WinQueryWindow(entry->menu, QW_PARENT) == frame;
  char mnemonic = 0;
  // Only ASCII characters typed with Alt, without Ctrl, count as mnemonics; zero means there is
  // none.
  if (!key.keyUp && key.alt && !key.ctrl && key.character && key.character < 128 && key.virtualKey == 0)
    mnemonic = char(std::tolower(int(key.character)));
  bool f10 = !key.keyUp && key.virtualKey == VK_F10 && !key.alt && !key.ctrl && !key.shift;
  if (attached && (f10 || lone || mnemonic) && StartMenuMode(entry->menu, mnemonic)) {
    // The key is used up by opening the menu; blanking it keeps the client from handling it as
    // well.
    msg->msg = WM_NULL;
    return TRUE;
  }
  return FALSE;
}

void ShowSystemMenu(HWND frame) {
  HookSystemMenu(frame);
  // Only what the frame's state and controls allow.
  ULONG style = WinQueryWindowULong(frame, QWL_STYLE);
  bool minimized = style & WS_MINIMIZED, maximized = style & WS_MAXIMIZED;
  bool hasMinMax = WinWindowFromID(frame, FID_MINMAX) != NULLHANDLE;
  std::shared_ptr<MenuModel> menu = SystemMenuOf(frame);
  // MIA_DISABLED is the mask as well as the value, so other attributes of the item keep their
  // state.
  auto enable = [&](USHORT id, bool on) { menu->SetAttr(id, false, MIA_DISABLED, on ? 0 : MIA_DISABLED); };
  // A maximized frame with min/max buttons gets Restore and Minimize, while Move, Size and
  // Maximize are disabled.
  enable(SC_RESTORE, minimized || maximized);
  enable(SC_MOVE, !minimized && !maximized);
  enable(SC_SIZE, !minimized && !maximized);
  enable(SC_MINIMIZE, hasMinMax && !minimized);
  enable(SC_MAXIMIZE, hasMinMax && !maximized);
  HWND button = WinWindowFromID(frame, FID_SYSMENU);
  RECTL r{};
  // With no usable button the menu hangs from the frame's top left corner: window coordinates grow
  // upwards, so yBottom is raised to yTop.
  if (!button || !DesktopRect(button, &r)) DesktopRect(frame, &r), r.yBottom = r.yTop;
  OpenPopupMenu(SystemMenuOf(frame), frame, r.xLeft, r.yBottom);
}

namespace testing {
HWND FrameMenu(HWND frame) {
  std::shared_ptr<FrameMenus> entry = Frames().Get(frame);
  return entry ? entry->menu : NULLHANDLE;
}
}  // namespace testing

}  // namespace host

using namespace host;

extern "C" {

HWND WinLoadMenu(HWND hwndOwner, HMODULE hmod, ULONG idMenu) {
  HWND bar = CreateFrameMenu(hwndOwner, hmod, idMenu);
  if (!bar) SetLastError(PMERR_RESOURCE_NOT_FOUND);
  return bar;
}

BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG, ULONG) {
  std::shared_ptr<MenuModel> model = MenuModelOf(hwndMenu);
  if (!model) {
    SetLastError(PMERR_INVALID_HWND);
    return FALSE;
  }
  POINTL pt{x, y};
  // The point arrives relative to hwndParent, but OpenPopupMenu is given desktop coordinates, as
  // in ShowSystemMenu.
  WinMapWindowPoints(hwndParent, HWND_DESKTOP, &pt, 1);
  return OpenPopupMenu(model, hwndOwner, pt.x, pt.y) != NULLHANDLE;
}

// Only makes a handle; no frame uses the table until WinSetAccelTable.
HACCEL WinLoadAccelTable(HAB, HMODULE hmod, ULONG id) {
  auto table = std::make_shared<std::vector<ACCEL>>();
  if (!LoadAccelerators(hmod, id, table.get())) {
    SetLastError(PMERR_RESOURCE_NOT_FOUND);
    return NULLHANDLE;
  }
  return AccelTables().Add(table);
}

BOOL WinSetAccelTable(HAB, HACCEL haccel, HWND hwndFrame) {
  std::shared_ptr<std::vector<ACCEL>> table = AccelTables().Get(haccel);
  // Only a nonzero handle without a table is an error; a null one takes the frame's accelerators
  // off.
  if (haccel && !table) {
    SetLastError(PMERR_PARAMETER_OUT_OF_RANGE);
    return FALSE;
  }
  // Checked before FrameEntry, which would otherwise create an entry for a window that doesn't
  // exist.
  if (!hwndFrame || !WinIsWindow(NULLHANDLE, hwndFrame)) {
    SetLastError(PMERR_INVALID_HWND);
    return FALSE;
  }
  std::shared_ptr<FrameMenus> entry = FrameEntry(hwndFrame);
  entry->accel = table;
  entry->haccel = haccel;
  return TRUE;
}

HACCEL WinQueryAccelTable(HAB, HWND hwndFrame) {
  std::shared_ptr<FrameMenus> entry = Frames().Get(hwndFrame);
  return entry ? entry->haccel : NULLHANDLE;
}

// Frames that were given this table keep translating with it through their own reference.
BOOL WinDestroyAccelTable(HACCEL haccel) { return AccelTables().Remove(haccel) != nullptr; }

// Takes hwnd as the frame itself, with no climb to an ancestor, and uses the given table instead
// of the frame's own. The frame's entry serves only to find the menu whose disabled items block
// their accelerators.
BOOL WinTranslateAccel(HAB, HWND hwnd, HACCEL haccel, PQMSG pqmsg) {
  std::shared_ptr<std::vector<ACCEL>> table = AccelTables().Get(haccel);
  if (!table || !pqmsg || pqmsg->msg != WM_CHAR) return FALSE;
  std::shared_ptr<FrameMenus> entry = Frames().Get(hwnd);
  return TranslateWith(hwnd, *table, entry ? entry->menu : NULLHANDLE, pqmsg);
}

}  // extern "C"
