// Placeholders until menus, accelerators and resources land.
#include "internal/controls.h"

namespace host {
void RegisterControlClasses() {}
HWND CreateFrameMenu(HWND, HMODULE, ULONG) { return NULLHANDLE; }
void AttachFrameAccelerators(HWND, HMODULE, ULONG) {}
BOOL TranslateAccelerator(HAB, QMSG *) { return FALSE; }
void ShowSystemMenu(HWND) {}
bool LoadIconImage(HMODULE, ULONG, IconImage *) { return false; }
}  // namespace host
