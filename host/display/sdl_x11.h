// The few things the SDL display needs from X11 directly. Only sdl_x11.cpp includes Xlib (its
// Display, Window and Font names clash with ours).
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

namespace host {

// True when a window manager runs on the display SDL is using (_NET_SUPPORTING_WM_CHECK names a
// window that confirms it).
bool X11WindowManagerRunning();

// The desktop as SDL will report it (the size of the primary monitor, else of the first, else of
// the screen) and whether a window manager runs, from a connection of its own: known within a
// round trip or two, long before SDL has started. False when no X server is reachable.
bool X11QueryDesktop(int *width, int *height, bool *windowManager);

// Gives the window's WM_NAME the type older clients read in any locale: STRING (Latin-1) where
// the title allows it, else COMPOUND_TEXT. SDL writes it as UTF8_STRING under a UTF-8 locale,
// which tools such as xdotool cannot match; _NET_WM_NAME stays UTF-8.
void X11SetPlainTitle(SDL_Window *window, const std::string &utf8);

// Reads one pixel of the window as the X server holds it (window coordinates, top-left origin).
// The round trip also proves that every earlier request of SDL's connection has been handled.
bool X11ReadWindowPixel(SDL_Window *window, int x, int y, uint32_t *rgb);

// A connection of its own for reading what the screen shows, from outside any window (tests
// and measurements).
class X11ScreenReader {
 public:
  X11ScreenReader();
  ~X11ScreenReader();
  X11ScreenReader(const X11ScreenReader &) = delete;
  X11ScreenReader &operator=(const X11ScreenReader &) = delete;
  bool ok() const { return display_ != nullptr; }
  // One pixel of the root window, top-left origin.
  bool Read(int x, int y, uint32_t *rgb);

 private:
  void *display_ = nullptr;
};

}  // namespace host
