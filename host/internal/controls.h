// What the window core (host/wm) asks of the menus, accelerators, resources and dialogs
// (host/dialogs). Both live in the one host library.
#pragma once

#include <cstdint>
#include <vector>

#include "host_types.h"

namespace host {

// Registers the system window classes of menus, static texts, buttons, dialogs and the file
// dialog; called once by the first WinInitialize.
void RegisterControlClasses();

// Frame creation with FCF_MENU: the menu bar window (id FID_MENU, child of the frame) built
// from the RT_MENU resource `id`, or NULLHANDLE when there is none.
HWND CreateFrameMenu(HWND frame, HMODULE module, ULONG id);

// Frame creation with FCF_ACCELTABLE: attaches the RT_ACCELTABLE resource `id` to the frame.
void AttachFrameAccelerators(HWND frame, HMODULE module, ULONG id);

// Called by WinGetMsg/WinPeekMsg for each WM_CHAR before returning it: may turn it into
// WM_COMMAND/WM_SYSCOMMAND/WM_HELP for the frame owning the focus window, or start keyboard
// navigation of the frame's menu bar (F10, Alt). Returns TRUE when the message was changed.
BOOL TranslateAccelerator(HAB hab, QMSG *msg);

// The system menu of a frame, shown under its system-menu button (click, Alt+Space).
void ShowSystemMenu(HWND frame);

// An icon or pointer resource (1-bit format: AND and XOR masks) as 32-bit ARGB, rows top-down.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};
bool LoadIconImage(HMODULE module, ULONG id, IconImage *image);

}  // namespace host
