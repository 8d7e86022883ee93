// Menu windows: the frame's menu bar, its pull-downs and pop-up menus (the system menu), and
// keyboard and mouse menu mode. Internal to host/dialogs.
#pragma once

#include <memory>

#include "dialogs/menu_model.h"
#include "host_types.h"

namespace host {

MRESULT EXPENTRY MenuWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// A menu bar (child of frame, id FID_MENU) showing model; commands go to the frame's client.
HWND CreateMenuBar(HWND frame, std::shared_ptr<MenuModel> model);
// A pop-up menu whose top left corner is at (x, top) in desktop coordinates; it takes the
// focus, and commands go to target (WM_SYSCOMMAND for MIS_SYSCOMMAND items). Closes when an
// item is chosen, on Esc, or when the focus leaves it.
HWND OpenPopupMenu(std::shared_ptr<MenuModel> model, HWND target, LONG x, LONG top);

// The model behind a menu window, or nullptr.
std::shared_ptr<MenuModel> MenuModelOf(HWND menu);

// Handles MM_* for a model shown by `shownBy` (invalidated after a change); false when msg is
// not a menu message.
bool HandleMenuMessage(const std::shared_ptr<MenuModel> &model, HWND shownBy, ULONG msg, MPARAM mp1,
                       MPARAM mp2, MRESULT *result);

// Keyboard menu mode on a frame's menu bar: F10 or Alt (first item hot), or Alt+mnemonic (its
// pull-down open). False when the bar has no such item.
bool StartMenuMode(HWND bar, char mnemonic);

// Makes MM_* messages sent to the frame's FID_SYSMENU window act on its system menu.
void HookSystemMenu(HWND frame);

// A frame's menu bar (not a pull-down or pop-up).
bool IsMenuBar(HWND menu);

// True while the bar is in menu mode (keys typed then belong to it).
bool InMenuMode(HWND bar);

// The system menu model of a frame or dialog, created with the standard items on first use.
std::shared_ptr<MenuModel> SystemMenuOf(HWND frame);

}  // namespace host
