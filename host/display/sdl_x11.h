// The few things the SDL display needs from X11 directly. Only sdl_x11.cpp includes Xlib (its
// Display, Window and Font names clash with ours).
#pragma once

#include <cstdint>

struct SDL_Window;

namespace host {

// True when a window manager runs on the display SDL is using (_NET_SUPPORTING_WM_CHECK names a
// window that confirms it).
bool X11WindowManagerRunning();

// Reads one pixel of the window as the X server holds it (window coordinates, top-left origin).
// The round trip also proves that every earlier request of SDL's connection has been handled.
bool X11ReadWindowPixel(SDL_Window *window, int x, int y, uint32_t *rgb);

}  // namespace host
