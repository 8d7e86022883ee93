// In-process test API of the host: input injection, idle waiting and inspection of windows.
// Input goes through the same routing as the display's events, so focus, capture, disabled
// owners, double clicks and key states behave as they do on a screen.
// Trace lines (VIMORA_TRACE=FILE) the window system writes: "windowtext <HWND hex> <text>",
// "alarm warning|note|error", "pointer arrow|wait|...".
#ifndef HOST_TESTING_H
#define HOST_TESTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "host_types.h"

namespace host {
namespace testing {

// Waits until every queue is idle: nothing posted or sent waits, no visible window is invalid,
// and each queue's thread is either outside any window procedure or blocked waiting for
// messages (in WinGetMsg, a modal loop or a cross-thread send). False on time-out.
bool WaitIdle(int timeoutMs = 5000);

// Keys go to the focus window (else the active window). vk: VK_* or 0; character: the code
// point the key types, or 0; kc: KC_SHIFT / KC_CTRL / KC_ALT held.
void KeyDown(int vk, uint32_t character = 0, uint32_t kc = 0);
void KeyUp(int vk, uint32_t kc = 0);
// Down and up.
void PressKey(int vk, uint32_t character = 0, uint32_t kc = 0);
// A typed character with no virtual key (as text input delivers it).
void TypeChar(uint32_t character);

// Mouse input at (x, y) in hwnd's own coordinates; button 1 left, 2 right, 3 middle. timeMs
// orders clicks for double-click detection (0: now); displayTimeMs is the display's own time
// of the event (0: it gives none), which counts before timeMs.
void MouseMove(HWND hwnd, int x, int y);
void MouseButton(HWND hwnd, int button, bool down, int x, int y, uint32_t timeMs = 0,
                 uint32_t displayTimeMs = 0);
void Click(HWND hwnd, int button, int x, int y, uint32_t timeMs = 0);

// The window manager's requests to a top-level window.
void RequestClose(HWND top);
void ReportMoved(HWND top, const RECTL &desktopRect);
// A file (its POSIX path) dropped on the top-level window, as the display reports a drop.
void DropFile(HWND top, const std::string &posixPath);
// The screen's keyboard focus came to (gained) or left (to another application) a top-level window.
void ReportFocus(HWND top, bool gained);

// Top-level windows (children of the desktop) whose text equals text.
std::vector<HWND> FindTopLevelWindows(const std::string &text);
HWND FindTopLevelWindow(const std::string &text);
std::vector<HWND> TopLevelWindows();
std::string WindowText(HWND hwnd);

// A window's pixels as its surface holds them: 0x00RRGGBB, rows bottom-up, width x height.
bool ReadPixels(HWND hwnd, std::vector<uint32_t> *pixels, int *width, int *height);
// One pixel in window coordinates; 0xFFFFFFFF when outside or not visible.
uint32_t PixelAt(HWND hwnd, int x, int y);

int AlarmCount();
// SPTR_* of the current pointer.
long CurrentPointer();
// Task-list entries added so far, in order.
std::vector<std::string> SwitchTitles();
// The name of the display in use: "headless" or "sdl".
std::string DisplayName();

/* ---- Menus, message boxes and the file dialog (dialogs) ---------------------------------- */
// Declared in testing_ctl.h, included at the end of this header.

}  // namespace testing
}  // namespace host

#include "testing_ctl.h"

#endif
