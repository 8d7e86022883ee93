// Full screen: placeholder replaced below.
#include "shell/shell.h"
#include "window/window.h"
namespace vimora {
VOID ToggleFullScreen(VOID) {}
BOOL InFullScreen(VOID) { return FALSE; }
}  // namespace vimora
