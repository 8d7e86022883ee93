// Window-core services for the menus, dialogs and message boxes (host/dialogs) and for tests.
// All of them may be called from any thread that has a message queue unless noted.
#pragma once

#include <functional>
#include <string>

#include "host_types.h"
#include "internal/surface.h"

namespace host {

// The face of dialogs, message boxes and buttons: what a frame without a client window fills
// its inside with.
constexpr uint32_t kDialogFaceColor = 0x00E4E4E4;

// Runs a modal loop on the calling thread until *done is true (checked after every message):
// retrieves and dispatches posted messages of the thread's queue, and processes messages sent
// by other threads meanwhile. Returns false when WM_QUIT arrived (it is re-posted so that the
// outer loop ends too). Any window may set *done from its procedure.
bool RunModalLoop(bool *done);

// Runs f on the thread that owns hwnd and waits for it (a blocking send): the way to touch a
// window's state that only its owner may change. False for an invalid window.
bool CallOnOwner(HWND hwnd, const std::function<void()> &f);

// Disables (and later re-enables) a window for the duration of a modal box: input to it and its
// descendants is dropped while disabled. Nested calls count.
void BeginModal(HWND owner);
void EndModal(HWND owner);

// The top-level window (child of HWND_DESKTOP) that contains hwnd, or NULLHANDLE.
HWND TopLevelOf(HWND hwnd);

// Keeps a message box that no shown window owns (the desktop's) above the program's frame all
// the same, so that a click into the frame cannot bury it; not modal for the frame.
void KeepAboveMainFrame(HWND box);

// A window's rectangle in desktop coordinates.
bool DesktopRect(HWND hwnd, RECTL *rect);

// The frame's icon (FCF_ICON), ARGB top-down, as LoadIconImage gave it; false without one.
struct IconImage;
bool FrameIcon(HWND frame, IconImage *icon);

// The window's text as stored (no length limit).
std::string WindowText(HWND hwnd);

// The frame's layout rectangle of a frame control given by its FID_* (in frame coordinates);
// used by the menu bar to learn where it sits. False when the control is not attached.
bool FrameControlRect(HWND frame, ULONG fid, RECTL *rect);

// The UTF-8 of a code point of the basic plane (what WM_CHAR carries).
std::string Utf8Of(uint32_t codepoint);

// Height of the menu bar the frame reserves for FID_MENU, and of its title bar (system.cpp).
int MenuBarHeight();
int TitleBarHeight();

}  // namespace host
