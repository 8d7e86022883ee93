// Which part of a client-decorated frame a point is, for the desktop's window manager.
#pragma once

#include <SDL.h>

#include "host_types.h"

namespace host {

// x, y in window coordinates (origin lower left) of a width x height window. The sizing border
// (corners reach further along the edges, so they are easy to hit) wins over the move area;
// a maximized frame has no sizing border.
SDL_HitTestResult FrameHitTest(int width, int height, int x, int y, const RECTL &moveArea,
                               int sizingBorder, bool maximized);

}  // namespace host
