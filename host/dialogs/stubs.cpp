// Placeholders until menus and accelerators have their windows.
#include "internal/controls.h"

namespace host {
void RegisterControlClasses() {}
HWND CreateFrameMenu(HWND, HMODULE, ULONG) { return NULLHANDLE; }
void AttachFrameAccelerators(HWND, HMODULE, ULONG) {}
BOOL TranslateAccelerator(HAB, QMSG *) { return FALSE; }
void ShowSystemMenu(HWND) {}
}  // namespace host
