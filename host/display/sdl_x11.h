// The few things the SDL display needs from X11 directly. Only sdl_x11.cpp includes Xlib (its
// Display, Window and Font names clash with ours).
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace host {

// True when a window manager runs on the display SDL is using (_NET_SUPPORTING_WM_CHECK names a
// window that confirms it).
bool X11WindowManagerRunning();

// The visual the windows should have where SDL's own choice would show nothing: on a screen of
// 8 bits or fewer, a PseudoColor visual of 8 bits (the window system's palette display then
// drives its colour map), else the deepest TrueColor one. id 0: SDL's choice is right.
struct X11VisualChoice {
  unsigned long id = 0;
  bool palette = false;  // PseudoColor: the windows draw palette indices
};

// The desktop as SDL will report it (the size of the primary monitor, else of the first, else of
// the screen), whether a window manager runs, and the visual to use (may be nullptr), from a
// connection of its own: known within a round trip or two, long before SDL has started. False
// when no X server is reachable.
bool X11QueryDesktop(int *width, int *height, bool *windowManager, X11VisualChoice *visual = nullptr);

// The visual of the window as the server has it, for the trace: "PseudoColor 0x21 depth 8".
std::string X11VisualName(SDL_Window *window);

// A colour map of the window's PseudoColor visual with every cell writable (0 where it has
// another visual); the same map serves every window on the visual.
unsigned long X11CreatePaletteColormap(SDL_Window *window);
// Gives the window the colour map; install: no window manager does it (on focus) for us.
void X11UseColormap(SDL_Window *window, unsigned long colormap, bool install);
// Writes the colours (0x00RRGGBB) into cells 0 to count - 1.
void X11StoreColormap(SDL_Window *window, unsigned long colormap, const uint32_t *colors, int count);

// Gives the window's WM_NAME the type older clients read in any locale: STRING (Latin-1) where
// the title allows it, else COMPOUND_TEXT. SDL writes it as UTF8_STRING under a UTF-8 locale,
// which tools such as xdotool cannot match; _NET_WM_NAME stays UTF-8.
void X11SetPlainTitle(SDL_Window *window, const std::string &utf8);

// Keeps an X error handler installed for the life of the process: a request that fails (a
// window the window manager has just destroyed, a focus on a window not yet viewable) is traced
// instead of ending the process, as Xlib's default handler would.
void X11InstallErrorHandler();

// What the window system sets on a window before it is first shown: WM_CLASS, and for a
// window owned by another the transient-for hint, the dialog type and the modal state.
void X11PrepareWindow(SDL_Window *window, SDL_Window *owner);

// Only the transient-for hint: a window manager keeps the window above its owner, which stays
// free to take the focus.
void X11SetTransientFor(SDL_Window *window, SDL_Window *owner);

// True when the X window is viewable (mapped with every ancestor mapped): only then may it be
// given the focus directly.
bool X11Viewable(SDL_Window *window);

// Maps a window in the normal or the iconic state (WM_HINTS initial state: a window manager
// then shows only its icon) and returns at once. SDL's own show waits for the MapNotify without
// a limit: an iconic window never gets one, and a window manager that has stopped answering
// never maps any. SDL learns of the map from the MapNotify itself.
void X11Map(SDL_Window *window, bool iconic);

// Unmaps a window that SDL has not yet seen mapped (its own hide then does nothing), telling the
// window manager that it is withdrawn.
void X11Withdraw(SDL_Window *window);

// The window manager's WM_STATE of the window: 1 normal, 3 iconic, 0 none yet.
int X11WmState(SDL_Window *window);

// Asks the window manager to activate (raise and focus) the window (_NET_ACTIVE_WINDOW).
void X11RequestActivation(SDL_Window *window);

// How the window manager holds the window maximized (_NET_WM_STATE), as the server has it now:
// a resize that a maximize causes may arrive before SDL reports the state.
struct X11Maximize {
  bool vert = false;
  bool horz = false;
  // Either one: a manager that takes the two apart (fluxbox) passes through a half state,
  // which is not yet the restored window.
  bool Any() const { return vert || horz; }
  // Both: a maximize as a user asks for it, not a manager's half-restored state.
  bool Full() const { return vert && horz; }
};
X11Maximize X11MaximizeState(SDL_Window *window);

// Whether a window-system event SDL passes on is the X server's key press or release.
bool X11IsKeyEvent(const SDL_SysWMmsg *msg);

// The keys that choose a keyboard level of their own (AltGr: ISO_Level3_Shift, Mode_switch) and
// the modifier bits they set. SDL reports such a key as the right Alt, which it is not.
struct X11LevelShiftKeys {
  bool known = false;
  unsigned mask = 0;
  uint64_t codes[4] = {};  // key codes, one bit each
};
// Read from the server of the key event msg; known stays false for any other event.
X11LevelShiftKeys X11ReadLevelShiftKeys(const SDL_SysWMmsg *msg);
// The key event is a level-shift key itself or was typed with one held.
bool X11KeyUsesLevelShift(const SDL_SysWMmsg *msg, const X11LevelShiftKeys &keys);
// The pointer's position on the root window that a pointer event of the server's carries (a
// press, release, motion, enter or leave); false for any other event.
bool X11RootPointerOf(const SDL_SysWMmsg *msg, int *x, int *y);
// The server's time (ms) of a button press or release.
bool X11ButtonTimeOf(const SDL_SysWMmsg *msg, uint32_t *time);

// Whether a window-system event SDL passes on is a ConfigureNotify about this window. SDL
// reports a size only when it differs from its own record, which also takes the sizes it asks
// for: the last of a window manager's resizes can go unreported.
bool X11IsConfigureOf(const SDL_SysWMmsg *msg, SDL_Window *window);

// Whether a window-system event SDL passes on may be a window manager's change of the window's
// state: its map, or a change of WM_STATE or _NET_WM_STATE.
bool X11IsStateChangeOf(const SDL_SysWMmsg *msg, SDL_Window *window);

// Whether the window manager shows the window as a normal one now: viewable, WM_STATE normal
// and not hidden.
bool X11ShownNormal(SDL_Window *window);

// Keeps WM_NORMAL_HINTS's position with the window's (a window manager places a window that is
// shown again where they say; SDL writes them only at creation).
void X11SetHintedPosition(SDL_Window *window, int x, int y);

// Where the window is on the screen and how large, from the server: SDL's own record goes
// wrong once a window manager has reparented the window, or refused a size SDL asked for.
// The size is read only where asked for.
bool X11WindowGeometry(SDL_Window *window, int *x, int *y, int *width = nullptr,
                       int *height = nullptr);

// Asks the window manager to take the window out of both maximized directions. SDL does not ask
// again once its own record (both directions) says the window is no longer maximized.
void X11RequestUnmaximize(SDL_Window *window);

// Hands a move that has begun with button 1 held to the window manager (_NET_WM_MOVERESIZE).
// rootX, rootY: where the button went down (the manager keeps that spot under the pointer);
// negative: where the pointer is now.
void X11BeginMove(SDL_Window *window, long direction, int rootX = -1, int rootY = -1);

// The X connection's socket, once everything queued for the server is sent; -1 when events are
// already waiting in Xlib's queue (read with a reply), which a wait on the socket would miss.
int X11ConnectionToWaitOn(SDL_Window *window);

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
