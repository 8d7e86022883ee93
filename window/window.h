/* The main window: the client window procedure, split into painting, palette and commands. */
#ifndef VIMORA_WINDOW_H
#define VIMORA_WINDOW_H

#include "host.h"

namespace vimora {

// ---- client.cpp --------------------------------------------------------------------------

// The procedure of the client window class "MyWindow".
MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The frame's menu bar, also while frameless mode has detached it.
HWND FrameMenuBar(HWND hwndFrame);

// Sets item's check mark on the menu bar, also while frameless mode has detached it.
VOID SetMenuCheck(USHORT item, BOOL checked);

// ---- paint.cpp ---------------------------------------------------------------------------

MRESULT PaintClient(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The proportion rule: narrows the target (points 0 and 1 of aptl) to the image's shape,
// centred; unsigned 32-bit arithmetic, an odd margin total gives the odd pel to the image.
VOID KeepProportions(POINTL aptl[2], ULONG imageWidth, ULONG imageHeight);

// The two lines drawn into the window when a paint fails, and the notice of a rebuild.
extern const char kRescalingNotice[];
extern const char kPaintFailedNotice[];
extern const char kPaintFailedHint[];

// ---- palette.cpp -------------------------------------------------------------------------

VOID TogglePalette(VOID);
VOID RealizePendingPalette(VOID);
MRESULT RealizePaletteMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
VOID BroadcastPaletteChange(VOID);
VOID ReleaseImagePalette(VOID);
VOID RestoreDefaultPalette(VOID);

// ---- commands.cpp ------------------------------------------------------------------------

MRESULT ClientCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ClientMouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
VOID ShowInfoDialog(ULONG id);
MRESULT CloseClient(HWND hwnd);

}  // namespace vimora

#endif
