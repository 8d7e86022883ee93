// Xlib is confined to this file.
#include "display/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace host {
namespace {

// The window a _NET_SUPPORTING_WM_CHECK property on `window` names, or None.
::Window SupportingWindow(::Display *display, ::Window window, Atom check) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  ::Window result = None;
  if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && type == XA_WINDOW && format == 32 && count == 1) {
    result = static_cast<::Window>(*reinterpret_cast<unsigned long *>(data));
  }
  if (data != nullptr) XFree(data);
  return result;
}

int IgnoreErrors(::Display *, XErrorEvent *) { return 0; }

bool WindowManagerRunning(::Display *display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  ::Window child = SupportingWindow(display, DefaultRootWindow(display), check);
  if (child == None) return false;
  // A window manager that died leaves a stale property naming a window that is gone.
  XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
  bool confirmed = SupportingWindow(display, child, check) == child;
  XSync(display, False);
  XSetErrorHandler(previous);
  return confirmed;
}

using Connection = std::unique_ptr<::Display, int (*)(::Display *)>;

}  // namespace

bool X11WindowManagerRunning() {
  Connection display(XOpenDisplay(nullptr), XCloseDisplay);
  return display && WindowManagerRunning(display.get());
}

bool X11QueryDesktop(int *width, int *height, bool *windowManager) {
  Connection display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return false;
  ::Display *d = display.get();
  *width = DisplayWidth(d, DefaultScreen(d));
  *height = DisplayHeight(d, DefaultScreen(d));
  // SDL's first display is the primary monitor, or the first one when none is primary.
  int event = 0, error = 0, major = 0, minor = 0;
  if (XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo *monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
    if (monitors != nullptr) {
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
  return *width > 0 && *height > 0;
}

namespace {

bool ReadPixel(::Display *display, ::Window window, int x, int y, uint32_t *rgb) {
  XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  *rgb = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0x00FFFFFF;
  XDestroyImage(image);
  return true;
}

}  // namespace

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
      latin1->push_back(static_cast<char>(((byte & 0x03) << 6) |
                                          (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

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

X11ScreenReader::X11ScreenReader() : display_(XOpenDisplay(nullptr)) {}

X11ScreenReader::~X11ScreenReader() {
  if (display_ != nullptr) XCloseDisplay(static_cast<::Display *>(display_));
}

bool X11ScreenReader::Read(int x, int y, uint32_t *rgb) {
  auto *display = static_cast<::Display *>(display_);
  return display != nullptr && ReadPixel(display, DefaultRootWindow(display), x, y, rgb);
}

}  // namespace host
