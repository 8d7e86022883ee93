// Dialog windows: built from templates or from specs in pels, run modally, ended by
// WinDismissDlg. Internal to host/dialogs; message boxes and the file dialog are dialogs.
#pragma once

#include <string>
#include <vector>

#include "host.h"

namespace host {

struct ControlSpec {
  std::string className;
  std::string text;
  ULONG style = 0;
  RECTL rect{};  // pels, relative to the dialog's inner lower left corner
  USHORT id = 0;
};

struct DialogSpec {
  std::string title;
  ULONG style = 0;     // frame style
  ULONG flCreate = 0;  // frame creation flags
  SIZEL inner{};       // pels inside the border and below the title bar
  std::vector<ControlSpec> controls;
};

// The frame size that gives `inner` room for the spec's decorations.
SIZEL DialogFrameSize(const DialogSpec &spec);

// Creates the dialog hidden at (x, y) (its frame's lower left corner, desktop coordinates),
// sends WM_INITDLG and shows it when its style has WS_VISIBLE. proc NULL: WinDefDlgProc.
HWND CreateDialogWindow(HWND owner, PFNWP proc, const DialogSpec &spec, LONG x, LONG y, USHORT id,
                        PVOID createParams);

// WinLoadDlg from a template; show false keeps it hidden whatever its style says, so that a
// modal dialog appears only once its owner is disabled.
HWND LoadDialog(HWND parent, HWND owner, PFNWP proc, HMODULE hmod, ULONG id, PVOID createParams, bool show);

// Runs a dialog modally on the calling thread and hides it; the WinDismissDlg result.
ULONG RunDialog(HWND dlg);

// The controls of a dialog in creation order.
std::vector<HWND> DialogControls(HWND dlg);

// Registers the window classes of the dialogs (called with the control classes).
void RegisterDialogClasses(HAB hab);
void RegisterFileDialogClass(HAB hab);

}  // namespace host
