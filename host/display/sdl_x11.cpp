// Xlib is confined to this file.
#include "display/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "internal/services.h"

namespace host {
namespace {

// The window a _NET_SUPPORTING_WM_CHECK property on `window` names, or None.
::Window SupportingWindow(::Display *display, ::Window window, Atom check) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  ::Window result = None;
  // One 32-bit item is asked for. Xlib hands format 32 data over as an array of long, whatever the
  // size of long, hence the read through unsigned long below. Type, format and count are tested
  // first, because a property of another type returns success without usable data.
  if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && type == XA_WINDOW && format == 32 && count == 1) {
    result = static_cast<::Window>(*reinterpret_cast<unsigned long *>(data));
  }
  if (data != nullptr) XFree(data);
  return result;
}

// Xlib's default handler ends the process on an error such as BadWindow; this one lets the failed
// call simply return.
int IgnoreErrors(::Display *, XErrorEvent *) { return 0; }

// The check takes two steps: the root names a child window, and that child has to carry the same
// property naming itself. Only the second step shows that the window still exists.
bool WindowManagerRunning(::Display *display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  ::Window child = SupportingWindow(display, DefaultRootWindow(display), check);
  if (child == None) return false;
  // A window manager that died leaves a stale property naming a window that is gone.
  XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
  bool confirmed = SupportingWindow(display, child, check) == child;
  // The error handler is one for the whole process. The sync brings in any error still on its way
  // while IgnoreErrors is in place, before the previous handler returns.
  XSync(display, False);
  XSetErrorHandler(previous);
  return confirmed;
}

using Connection = std::unique_ptr<::Display, int (*)(::Display *)>;

}  // namespace

// Opens a connection of its own, so it needs no SDL window; without a reachable display it answers
// false.
bool X11WindowManagerRunning() {
  Connection display(XOpenDisplay(nullptr), XCloseDisplay);
  return display && WindowManagerRunning(display.get());
}

namespace {

// See X11VisualChoice. SDL would take a DirectColor visual of the screen's depth first, whose
// cells it never fills on 8 bits, and has no pixel format for 8-bit TrueColor masks other than
// its own: such a window stays blank.
X11VisualChoice ChooseVisual(::Display *d) {
  X11VisualChoice choice;
  int screen = DefaultScreen(d);
  // Deeper screens get the default choice, which names no visual of its own.
  if (DefaultDepth(d, screen) > 8) return choice;
  XVisualInfo info;
  // A PseudoColor visual wins over TrueColor on an 8-bit screen. Its cells start without colours,
  // so palette tells the caller that a colormap has to be made and filled
  // (X11CreatePaletteColormap, X11StoreColormap).
  if (XMatchVisualInfo(d, screen, 8, PseudoColor, &info)) {
    choice.id = info.visualid;
    choice.palette = true;
    return choice;
  }
  // Deepest first, so 8-bit TrueColor is taken only when the screen offers nothing better.
  for (int depth : {32, 24, 16, 15, 8}) {
    if (XMatchVisualInfo(d, screen, depth, TrueColor, &info)) {
      choice.id = info.visualid;
      return choice;
    }
  }
  return choice;
}

}  // namespace

std::string X11VisualName(SDL_Window *window) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo reads the version to learn which struct layout the caller was built with,
  // so it has to be set before the call.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return "none";
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) ||
      attributes.visual == nullptr)
    return "unknown";
  // In the order of X's visual class numbers, from StaticGray 0 to DirectColor 5, so c_class 4
  // reads "TrueColor".
  static const char *const kClasses[] = {"StaticGray", "GrayScale", "StaticColor",
                                         "PseudoColor", "TrueColor", "DirectColor"};
  int cls = attributes.visual->c_class;
  char text[96];
  std::snprintf(text, sizeof text, "%s 0x%lx depth %d", cls >= 0 && cls < 6 ? kClasses[cls] : "other",
                XVisualIDFromVisual(attributes.visual), attributes.depth);
  return text;
}

// Works before SDL is started, over a connection that closes on return. The size starts as that of
// the whole X screen, which can span several monitors, and is narrowed to one monitor where RandR
// can tell. Without a display the outputs stay untouched.
bool X11QueryDesktop(int *width, int *height, bool *windowManager, X11VisualChoice *visual) {
  Connection display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return false;
  ::Display *d = display.get();
  *width = DisplayWidth(d, DefaultScreen(d));
  *height = DisplayHeight(d, DefaultScreen(d));
  // SDL's first display is the primary monitor, or the first one when none is primary.
  int event = 0, error = 0, major = 0, minor = 0;
  // XRRGetMonitors needs RandR 1.5: a server with 1.4 keeps the whole-screen size.
  if (XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo *monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
    if (monitors != nullptr) {
      // The first monitor stands until the loop finds a primary one; with an empty list the
      // whole-screen size remains.
      const XRRMonitorInfo *chosen = count > 0 ? &monitors[0] : nullptr;
      for (int i = 0; i < count; ++i) {
        if (monitors[i].primary) chosen = &monitors[i];
      }
      if (chosen != nullptr && chosen->width > 0 && chosen->height > 0) {
        *width = chosen->width;
        *height = chosen->height;
      }
      XRRFreeMonitors(monitors);
    }
  }
  *windowManager = WindowManagerRunning(d);
  if (visual != nullptr) *visual = ChooseVisual(d);
  return *width > 0 && *height > 0;
}

namespace {

// Takes the low 24 bits of the pixel as they are, so 0xFF336699 gives 0x336699. There is no
// colormap lookup: the result is RGB only where the visual packs its pixels that way. The point
// has to lie inside a viewable window, or the server answers with an error instead of an image.
bool ReadPixel(::Display *display, ::Window window, int x, int y, uint32_t *rgb) {
  XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  *rgb = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0x00FFFFFF;
  // Frees the pixel data along with the image.
  XDestroyImage(image);
  return true;
}

}  // namespace

// Goes over SDL's own connection, so it sees the drawing requests sent earlier on it as done.
bool X11ReadWindowPixel(SDL_Window *window, int x, int y, uint32_t *rgb) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  return ReadPixel(info.info.x11.display, info.info.x11.window, x, y, rgb);
}

namespace {

// The Latin-1 bytes of a UTF-8 text, or false when it has other characters or is not UTF-8.
bool Latin1FromUtf8(const std::string &utf8, std::string *latin1) {
  latin1->clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      latin1->push_back(static_cast<char>(byte));
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      // Lead bytes C2 and C3 cover U+0080 to U+00FF. For C3 A9, (C3 & 03) << 6 is C0 and A9 & 3F
      // is 29, together E9. The increment of i consumes the second byte.
      latin1->push_back(static_cast<char>(((byte & 0x03) << 6) |
                                          (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      // The output may hold the characters before this one, so it is of use only when the result
      // is true.
      return false;
    }
  }
  return true;
}

}  // namespace

// Sets WM_NAME, the older title property. Its STRING type means Latin-1, so such titles are stored
// byte for byte, and others are converted by Xlib to a text property, falling back on compound
// text.
void X11SetPlainTitle(SDL_Window *window, const std::string &utf8) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display *display = info.info.x11.display;
  std::string latin1;
  if (Latin1FromUtf8(utf8, &latin1)) {
    XChangeProperty(display, info.info.x11.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(latin1.data()),
                    static_cast<int>(latin1.size()));
  } else {
    char *list[] = {const_cast<char *>(utf8.c_str())};
    XTextProperty property{};
    if (Xutf8TextListToTextProperty(display, list, 1, XCompoundTextStyle, &property) == Success) {
      XSetWMName(display, info.info.x11.window, &property);
      XFree(property.value);
    }
  }
  XFlush(display);
}

namespace {

// Records the error and returns, so a failed request does not end the process. XGetErrorText works
// locally, which matters because an error handler must not send requests to the server.
int TraceError(::Display *display, XErrorEvent *error) {
  char text[128] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  char line[256];
  std::snprintf(line, sizeof line, "%s request %u.%u resource 0x%lx", text, error->request_code,
                error->minor_code, error->resourceid);
  Trace("xerror", line);
  return 0;
}

// The common gate of the functions below: false for a null window or one that is not on X11, with
// the outputs unset. X11PrepareWindow relies on the null case for windows without an owner. The
// display is SDL's own connection, so callers must not close it.
bool WindowOf(SDL_Window *window, ::Display **display, ::Window *xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

// False has the server create a name it does not know yet, so None does not come back for a new
// atom.
Atom AtomOf(::Display *display, const char *name) { return XInternAtom(display, name, False); }

// Asks the window manager for something through the root window, whose substructure events it
// listens to; the event itself names the window concerned. This is only a request: with no window
// manager nothing happens, and the result shows later as property or configure events. The data
// are longs, as format 32 requires.
void SendRootMessage(::Display *display, ::Window window, Atom type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

}  // namespace

// Holds for the whole process and every X connection in it. WindowManagerRunning replaces it for a
// moment and puts it back.
void X11InstallErrorHandler() { XSetErrorHandler(TraceError); }

// To be called before the window is first mapped: window managers read these properties at that
// point. Writing _NET_WM_STATE directly counts only until then; later changes have to be requested
// through the root, as X11RequestUnmaximize does.
void X11PrepareWindow(SDL_Window *window, SDL_Window *owner) {
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return;
  // Matches a desktop entry's StartupWMClass.
  char name[] = "vimora", cls[] = "Vimora";
  // XClassHint takes pointers to non-const char, hence the local arrays instead of literals.
  XClassHint hint{name, cls};
  XSetClassHint(display, xwindow, &hint);
  ::Display *ownerDisplay;
  ::Window xowner;
  // Only an owned window becomes a modal dialog that stays off the taskbar. The replace mode drops
  // states set earlier.
  if (WindowOf(owner, &ownerDisplay, &xowner)) {
    XSetTransientForHint(display, xwindow, xowner);
    Atom type = AtomOf(display, "_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(display, xwindow, AtomOf(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(&type), 1);
    Atom states[2] = {AtomOf(display, "_NET_WM_STATE_MODAL"),
                      AtomOf(display, "_NET_WM_STATE_SKIP_TASKBAR")};
    XChangeProperty(display, xwindow, AtomOf(display, "_NET_WM_STATE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(states), 2);
  }
  XFlush(display);
}

// Changes the owner alone; the dialog type and states from X11PrepareWindow stay as they are.
void X11SetTransientFor(SDL_Window *window, SDL_Window *owner) {
  ::Display *display, *ownerDisplay;
  ::Window xwindow, xowner;
  if (!WindowOf(window, &display, &xwindow) || !WindowOf(owner, &ownerDisplay, &xowner)) return;
  XSetTransientForHint(display, xwindow, xowner);
  XFlush(display);
}

// IsViewable asks for the ancestors to be mapped too, so a mapped window inside an unmapped frame
// is not viewable.
bool X11Viewable(SDL_Window *window) {
  ::Display *display;
  ::Window xwindow;
  XWindowAttributes attributes;
  return WindowOf(window, &display, &xwindow) && XGetWindowAttributes(display, xwindow, &attributes) &&
         attributes.map_state == IsViewable;
}

// The window manager reads initial_state when a withdrawn window is mapped, so the hint has to be
// written before the map request.
void X11Map(SDL_Window *window, bool iconic) {
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return;
  // Starts from the hints already on the window, so that its other fields, such as the input hint,
  // survive. With none set the result is null and a zeroed struct serves instead.
  XWMHints *hints = XGetWMHints(display, xwindow);
  XWMHints fresh{};
  XWMHints *use = hints != nullptr ? hints : &fresh;
  use->flags |= StateHint;
  use->initial_state = iconic ? IconicState : NormalState;
  XSetWMHints(display, xwindow, use);
  if (hints != nullptr) XFree(hints);
  // A window that starts as an icon is mapped without being raised.
  if (iconic)
    XMapWindow(display, xwindow);
  else
    XMapRaised(display, xwindow);
  XFlush(display);
}

// Besides unmapping, XWithdrawWindow sends the root a synthetic UnmapNotify. An iconified window
// is often unmapped already, and the window manager would otherwise not learn that it is to let go
// of it.
void X11Withdraw(SDL_Window *window) {
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return;
  XWithdrawWindow(display, xwindow, DefaultScreen(display));
  XFlush(display);
}

// The state the window manager last wrote: 1 is normal, 3 iconic. 0 means withdrawn, and is also
// the answer when the property is missing or the window is not on X11.
int X11WmState(SDL_Window *window) {
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return 0;
  Atom wmState = AtomOf(display, "WM_STATE");
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  int state = 0;
  // WM_STATE is both the name and the type of the property. It holds the state and an icon window,
  // of which only the first is read.
  if (XGetWindowProperty(display, xwindow, wmState, 0, 2, False, wmState, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && format == 32 && count >= 1)
    state = static_cast<int>(*reinterpret_cast<long *>(data));
  if (data != nullptr) XFree(data);
  return state;
}

void X11RequestActivation(SDL_Window *window) {
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return;
  // Source 2 (as a pager or task list asks): the user's own start or click is behind every
  // request, and window managers with focus-stealing prevention drop source 1 without a time.
  SendRootMessage(display, xwindow, AtomOf(display, "_NET_ACTIVE_WINDOW"), {2, CurrentTime, 0, 0, 0});
}

namespace {

// The window's _NET_WM_STATE atoms as the server has them now.
std::vector<Atom> NetWmState(::Display *display, ::Window xwindow) {
  std::vector<Atom> states;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // Reads up to 64 atoms. A missing property is a success with format 0, which leaves the list
  // empty.
  if (XGetWindowProperty(display, xwindow, AtomOf(display, "_NET_WM_STATE"), 0, 64, False, XA_ATOM,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    auto *atoms = reinterpret_cast<Atom *>(data);
    // Copied, since the server's data is freed before returning. Format 32 items arrive as longs,
    // the size of an Atom.
    states.assign(atoms, atoms + count);
  }
  if (data != nullptr) XFree(data);
  return states;
}

}  // namespace

X11Maximize X11MaximizeState(SDL_Window *window) {
  X11Maximize state;
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return state;
  Atom v = AtomOf(display, "_NET_WM_STATE_MAXIMIZED_VERT");
  Atom h = AtomOf(display, "_NET_WM_STATE_MAXIMIZED_HORZ");
  // The atoms come in any order and one can stand without the other, so a window stretched only in
  // height sets vert alone.
  for (Atom atom : NetWmState(display, xwindow)) {
    state.vert = state.vert || atom == v;
    state.horz = state.horz || atom == h;
  }
  return state;
}

// The key fields of the event union hold meaning only for these two types, so the level-shift
// functions ask this before reading them.
bool X11IsKeyEvent(const SDL_SysWMmsg *msg) {
  return msg != nullptr && msg->subsystem == SDL_SYSWM_X11 &&
         (msg->msg.x11.event.type == KeyPress || msg->msg.x11.event.type == KeyRelease);
}

// Walks the keys bound to the eight X modifiers and notes those that produce a level-shift symbol,
// both as modifier bits and as key codes. It asks the server once per bound key, so the result is
// meant to be kept and handed to X11KeyUsesLevelShift.
X11LevelShiftKeys X11ReadLevelShiftKeys(const SDL_SysWMmsg *msg) {
  X11LevelShiftKeys keys;
  if (!X11IsKeyEvent(msg)) return keys;
  ::Display *display = msg->msg.x11.event.xkey.display;
  XModifierKeymap *map = XGetModifierMapping(display);
  if (map == nullptr) return keys;
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(display, &minCode, &maxCode);
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      // The map is eight rows of max_keypermod codes: with 4 per row, the third key of modifier 7
      // is entry 7 * 4 + 2 = 30. Unused slots hold 0.
      KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (code == 0) continue;
      int count = 0;
      KeySym *syms = XGetKeyboardMapping(display, code, 1, &count);
      if (syms == nullptr) continue;
      for (int i = 0; i < count; ++i) {
        if (syms[i] != XK_ISO_Level3_Shift && syms[i] != XK_Mode_switch) continue;
        // The bits match those of an event's state: modifier 7 gives 0x80, which is Mod5Mask. A
        // key code goes into a 256-bit set of four words, so code 108 is bit 44 of word 1.
        keys.mask |= 1u << mod;
        if (code >= minCode && code <= maxCode) keys.codes[code / 64] |= uint64_t(1) << (code % 64);
      }
      XFree(syms);
    }
  }
  XFreeModifiermap(map);
  // Set even when no such key was found, so that a layout without one differs from a map that
  // could not be read.
  keys.known = true;
  return keys;
}

bool X11KeyUsesLevelShift(const SDL_SysWMmsg *msg, const X11LevelShiftKeys &keys) {
  if (!X11IsKeyEvent(msg)) return false;
  const XKeyEvent &key = msg->msg.x11.event.xkey;
  // An event's state holds the modifiers from just before it, so the press of the level-shift key
  // itself lacks its own bit. The key code test covers that press, and the mask the keys typed
  // while it is held.
  bool shiftKey = key.keycode < 256 && (keys.codes[key.keycode / 64] >> (key.keycode % 64)) & 1;
  return shiftKey || (key.state & keys.mask) != 0;
}

// The server's time in milliseconds; X times are 32 bits wide, though Xlib keeps them in a long.
bool X11ButtonTimeOf(const SDL_SysWMmsg *msg, uint32_t *time) {
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent &event = msg->msg.x11.event;
  if (event.type != ButtonPress && event.type != ButtonRelease) return false;
  *time = uint32_t(event.xbutton.time);
  return true;
}

// Each event type keeps the root position in a struct of its own, hence a case for each. For other
// events x and y are left alone.
bool X11RootPointerOf(const SDL_SysWMmsg *msg, int *x, int *y) {
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent &event = msg->msg.x11.event;
  switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
      *x = event.xbutton.x_root, *y = event.xbutton.y_root;
      return true;
    case MotionNotify:
      *x = event.xmotion.x_root, *y = event.xmotion.y_root;
      return true;
    case EnterNotify:
    case LeaveNotify:
      *x = event.xcrossing.x_root, *y = event.xcrossing.y_root;
      return true;
    default:
      return false;
  }
}

// Configure events of other windows arrive on the same connection, so the window is compared as
// well as the type.
bool X11IsConfigureOf(const SDL_SysWMmsg *msg, SDL_Window *window) {
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11 ||
      msg->msg.x11.event.type != ConfigureNotify)
    return false;
  ::Display *display;
  ::Window xwindow;
  return WindowOf(window, &display, &xwindow) && msg->msg.x11.event.xconfigure.window == xwindow;
}

bool X11IsStateChangeOf(const SDL_SysWMmsg *msg, SDL_Window *window) {
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent &event = msg->msg.x11.event;
  ::Display *display;
  ::Window xwindow;
  // The cheap type test comes first, as most other events then need neither the window lookup nor
  // the atoms.
  if (event.type != MapNotify && event.type != PropertyNotify) return false;
  if (!WindowOf(window, &display, &xwindow)) return false;
  if (event.type == MapNotify) return event.xmap.window == xwindow;
  // The server reports every property of a window alike; only these two carry its iconic,
  // maximized or hidden state.
  return event.xproperty.window == xwindow &&
         (event.xproperty.atom == AtomOf(display, "WM_STATE") ||
          event.xproperty.atom == AtomOf(display, "_NET_WM_STATE"));
}

bool X11ShownNormal(SDL_Window *window) {
  // State 1 is normal. Without a window manager there is usually no WM_STATE, and the answer is
  // then false even for a visible window.
  if (!X11Viewable(window) || X11WmState(window) != 1) return false;
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return false;
  std::vector<Atom> states = NetWmState(display, xwindow);
  // Some window managers keep a minimized window mapped and mark it only with this atom, which the
  // tests above would miss.
  return std::find(states.begin(), states.end(), AtomOf(display, "_NET_WM_STATE_HIDDEN")) == states.end();
}

// Does not move the window; it tells the window manager, when it places the window, that the
// program chose a position. There is no flush, so the hint goes out with a later one.
void X11SetHintedPosition(SDL_Window *window, int x, int y) {
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return;
  XSizeHints *hints = XAllocSizeHints();
  if (hints == nullptr) return;
  long supplied = 0;
  // Reads the present hints first, so that size limits already set are written back unchanged. If
  // there are none, the zeroed struct gains just the position.
  XGetWMNormalHints(display, xwindow, hints, &supplied);
  hints->flags |= PPosition;
  hints->x = x;
  hints->y = y;
  XSetWMNormalHints(display, xwindow, hints);
  XFree(hints);
}

bool X11WindowGeometry(SDL_Window *window, int *x, int *y, int *width, int *height) {
  ::Display *display;
  ::Window xwindow, child;
  if (!WindowOf(window, &display, &xwindow)) return false;
  // The size costs another round trip, so it is asked for only when wanted; x and y are required.
  if (width != nullptr || height != nullptr) {
    ::Window root;
    // These are relative to the parent, which is the window manager's frame once it has reparented
    // the window, so they are not used. With a borderless frame at 100, 50 and the window at 4, 24
    // in it, the translation below gives 104, 74.
    int localX = 0, localY = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, xwindow, &root, &localX, &localY, &w, &h, &border, &depth))
      return false;
    if (width != nullptr) *width = int(w);
    if (height != nullptr) *height = int(h);
  }
  return XTranslateCoordinates(display, xwindow, DefaultRootWindow(display), 0, 0, x, y, &child);
}

void X11RequestUnmaximize(SDL_Window *window) {
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return;
  constexpr long kRemove = 0, kSourceApplication = 1;
  // One message can name two states, so both directions are dropped in a single step.
  SendRootMessage(display, xwindow, AtomOf(display, "_NET_WM_STATE"),
                  {kRemove, static_cast<long>(AtomOf(display, "_NET_WM_STATE_MAXIMIZED_VERT")),
                   static_cast<long>(AtomOf(display, "_NET_WM_STATE_MAXIMIZED_HORZ")),
                   kSourceApplication, 0});
}

// Hands a press over to the window manager, which then moves or resizes the window itself.
// Direction 8 is a move, the other values being edges, corners and keyboard modes. The order
// matters: the grab is released and the time mark set before the request is sent.
void X11BeginMove(SDL_Window *window, long direction, int rootX, int rootY) {
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return;
  // A negative coordinate is replaced by asking the server where the pointer is now.
  if (rootX < 0 || rootY < 0) {
    ::Window root, child;
    int x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, xwindow, &root, &child, &rootX, &rootY, &x, &y, &mask);
  }
  // The press's implicit grab would keep the pointer from the window manager.
  XUngrabPointer(display, CurrentTime);
  // The release goes to the window manager's grab. SDL would take the button as held down until
  // then, and drop the next press as no change: it reads a release of its own first.
  if (direction == 8) {
    XEvent release{};
    release.xbutton.type = ButtonRelease;
    release.xbutton.display = display;
    release.xbutton.window = xwindow;
    release.xbutton.root = DefaultRootWindow(display);
    release.xbutton.time = CurrentTime;
    release.xbutton.x_root = rootX;
    release.xbutton.y_root = rootY;
    // The state is that from before the event, so a release still shows its button as down.
    release.xbutton.state = Button1Mask;
    release.xbutton.button = Button1;
    release.xbutton.same_screen = True;
    ::Window child;
    XTranslateCoordinates(display, DefaultRootWindow(display), xwindow, rootX, rootY,
                          &release.xbutton.x, &release.xbutton.y, &child);
    // Goes to the head of the client's own queue and not to the server, so the next event read is
    // this one.
    XPutBackEvent(display, &release);
  }
  // A window manager may grab the pointer for the move with the time of the last event it read
  // (xfwm4 does), which can be older than our own capture's grab: the server refuses a grab
  // older than the last one. A property change just before gives it an event of the current time.
  Atom mark = AtomOf(display, "_VIMORA_MOVE");
  // The value is of no account: replacing a property raises an event even when nothing in it
  // changes.
  long moving = 1;
  XChangeProperty(display, xwindow, mark, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&moving), 1);
  constexpr long kButton1 = 1, kSourceApplication = 1;
  SendRootMessage(display, xwindow, AtomOf(display, "_NET_WM_MOVERESIZE"),
                  {rootX, rootY, direction, direction == 8 ? kButton1 : 0, kSourceApplication});
}

// AllocAll makes all cells writable, which X11StoreColormap needs and only changeable visual
// classes permit. 0 means no palette, and the two functions below do nothing when given it.
unsigned long X11CreatePaletteColormap(SDL_Window *window) {
  ::Display *display;
  ::Window xwindow;
  XWindowAttributes attributes;
  if (!WindowOf(window, &display, &xwindow) || !XGetWindowAttributes(display, xwindow, &attributes) ||
      attributes.visual == nullptr || attributes.visual->c_class != PseudoColor)
    return 0;
  return XCreateColormap(display, DefaultRootWindow(display), attributes.visual, AllocAll);
}

void X11UseColormap(SDL_Window *window, unsigned long colormap, bool install) {
  ::Display *display;
  ::Window xwindow;
  if (colormap == 0 || !WindowOf(window, &display, &xwindow)) return;
  XSetWindowColormap(display, xwindow, colormap);
  // Setting the colormap only records it on the window. Installing loads it into the screen at
  // once, and windows using another colormap may then show wrong colours.
  if (install) XInstallColormap(display, colormap);
  XFlush(display);
}

// Entry i of colors fills cell i, so count must not exceed the size of the colormap.
void X11StoreColormap(SDL_Window *window, unsigned long colormap, const uint32_t *colors, int count) {
  ::Display *display;
  ::Window xwindow;
  if (colormap == 0 || !WindowOf(window, &display, &xwindow)) return;
  std::vector<XColor> cells(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    XColor &c = cells[size_t(i)];
    c.pixel = static_cast<unsigned long>(i);
    // Multiplying by 0x101 spreads 8 bits over X's 16: 0x80 becomes 0x8080 and 0xFF becomes
    // 0xFFFF, so full intensity stays full.
    c.red = static_cast<unsigned short>((colors[i] >> 16 & 0xFF) * 0x101);
    c.green = static_cast<unsigned short>((colors[i] >> 8 & 0xFF) * 0x101);
    c.blue = static_cast<unsigned short>((colors[i] & 0xFF) * 0x101);
    c.flags = DoRed | DoGreen | DoBlue;
  }
  XStoreColors(display, colormap, cells.data(), count);
  XFlush(display);
}

// The descriptor to sleep on until X events arrive, or -1 when the caller should not sleep on it.
int X11ConnectionToWaitOn(SDL_Window *window) {
  ::Display *display;
  ::Window xwindow;
  if (!WindowOf(window, &display, &xwindow)) return -1;
  // Requests still in the buffer have to leave first, or the wait could be for an answer to
  // something never sent.
  XFlush(display);
  // Events Xlib has already read no longer make the socket readable, so a wait on it would leave
  // them lying. QueuedAlready counts them without any reading.
  return XEventsQueued(display, QueuedAlready) > 0 ? -1 : ConnectionNumber(display);
}

// Has a connection of its own, independent of SDL's. It may fail to open, which Read and the
// destructor both allow for.
X11ScreenReader::X11ScreenReader() : display_(XOpenDisplay(nullptr)) {}

X11ScreenReader::~X11ScreenReader() {
  if (display_ != nullptr) XCloseDisplay(static_cast<::Display *>(display_));
}

// Reading from the root gives what the screen shows at that point, in root coordinates, whichever
// window is there; X11ReadWindowPixel starts from a window instead.
bool X11ScreenReader::Read(int x, int y, uint32_t *rgb) {
  auto *display = static_cast<::Display *>(display_);
  return display != nullptr && ReadPixel(display, DefaultRootWindow(display), x, y, rgb);
}

}  // namespace host
