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

// While a window is being resized, its paints are previews: filtered stretches on the calling
// thread pick pels instead. Each such stretch into a bitmap is remembered, and
// RefineQuickStretches redraws them filtered, where target and source still hold the same
// bitmaps, once the resizing stops.
void SetQuickStretches(bool on);
void RefineQuickStretches();

}  // namespace host
