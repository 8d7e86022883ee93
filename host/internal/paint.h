// What WinBeginPaint needs from the graphics interface (implemented by gpi).
// While a window is being painted, QueryDrawTarget(hwnd) clips to its update rectangle, so a
// presentation space that draws through QueryDrawTarget at each call needs nothing more.
#pragma once

#include "host_types.h"

namespace host {

// WinBeginPaint(hwnd, NULLHANDLE, ...): a presentation space in pels that draws into hwnd with
// default attributes (colours, mix, font, no palette). NULLHANDLE on failure.
HPS AcquirePaintPS(HWND hwnd);
// WinEndPaint of a presentation space that AcquirePaintPS returned.
void ReleasePaintPS(HPS hps);

}  // namespace host
