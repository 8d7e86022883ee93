// The display backend: what the window system needs from a screen. One display thread owns
// the backend and is the only caller of every method here except Wake().
// Coordinates are the platform's: desktop pels, origin lower left, y upward.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host_types.h"
#include "internal/surface.h"

namespace host {

using BackendWindow = uint32_t;  // 0: none

// The smallest frame a user can size (by the host's own drags or a window manager's).
constexpr LONG kMinFrameCx = 120, kMinFrameCy = 60;

enum class CursorShape { Arrow, Wait };

struct BackendEvent {
  enum Kind {
    KeyDown, KeyUp,     // key: a VK_* virtual key or 0, scancode, mods, repeat
    Text,               // text: UTF-8 of one typed character (not sent while Alt/Ctrl held)
    ButtonDown, ButtonUp, // button 1 left, 2 right, 3 middle; clicks 2 on a double click
    MouseMove,
    Wheel,              // wheel: +1 up, -1 down; x, y where the pointer is
    CloseRequest,       // the window manager asks to close
    Moved, Resized,     // rect: the new window rectangle in desktop coordinates
    Exposed,            // contents lost: present again
    FocusGained, FocusLost,
    Minimized, Maximized, Restored,  // reported by a window manager
    DropFile,           // text: the POSIX path of a file dropped on the window
  };
  Kind kind;
  BackendWindow window = 0;
  int x = 0, y = 0;     // pointer position in window coordinates (origin lower left)
  int button = 0;
  int clicks = 0;
  int wheel = 0;
  int key = 0;          // VK_* where the key has one, else 0
  int scancode = 0;
  uint32_t mods = 0;    // KC_SHIFT/KC_CTRL/KC_ALT bits as the window system defines them
  bool repeat = false;
  uint32_t character = 0;  // Unicode code point for keys that produce one (KeyDown), else 0
  std::string text;
  RECTL rect{};
  // Mouse events: the pointer in desktop coordinates as the screen has it now, where the
  // display knows it (a drag follows this, not the window-relative position, whose origin may
  // have moved meanwhile).
  bool hasDesktopPointer = false;
  POINTL desktopPointer{0, 0};
  uint32_t timestamp = 0;  // the display's own event time (ms), where it matters
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char *Name() const = 0;
  virtual SIZEL DesktopSize() = 0;

  // Windows are created hidden; rect in desktop coordinates. A window with an owner is its
  // modal dialog: kept above it and without a task-list entry of its own.
  virtual BackendWindow CreateWindow(const RECTL &rect, bool topMostPopup, BackendWindow owner) = 0;
  virtual void DestroyWindow(BackendWindow window) = 0;
  virtual void SetRect(BackendWindow window, const RECTL &rect) = 0;
  // The rectangle the screen itself gave the window (a window manager's move, resize or
  // restore, reported as an event): the one wanted from now on, with nothing to ask for.
  virtual void Adopt(BackendWindow, const RECTL &) {}
  virtual void Show(BackendWindow window, bool visible) = 0;
  virtual void SetTitle(BackendWindow window, const std::string &utf8) = 0;
  // 32-bit ARGB, rows top-down; empty pixels clears it.
  virtual void SetIcon(BackendWindow window, int width, int height, const uint32_t *argb) = 0;
  // iconRect: where a desktop without a window manager shows the minimized window instead.
  virtual void Minimize(BackendWindow window, const RECTL &iconRect) = 0;
  virtual void Maximize(BackendWindow window) = 0;
  virtual void Restore(BackendWindow window) = 0;
  virtual void Focus(BackendWindow window) = 0;
  // Full screen through the window manager's state, where one runs (without one the window
  // system simply makes the window as large as the screen).
  virtual void SetFullScreen(BackendWindow window, bool on) { (void)window, (void)on; }
  virtual void CaptureMouse(bool capture) = 0;
  virtual void SetCursor(CursorShape shape) = 0;
  // Which parts of a frame the desktop's window manager moves and sizes, if one is running.
  virtual bool HasWindowManager() = 0;
  // Where a window manager may move the window (the title bar without its buttons) and size it
  // (a border of that width), in window coordinates; an empty area and 0 turn either off.
  virtual void SetFrameAreas(BackendWindow window, const RECTL &moveArea, int sizingBorder) {
    (void)window, (void)moveArea, (void)sizingBorder;
  }
  // A move of the frame by its title bar has begun with button 1 held: false when the window
  // system moves the window itself (no window manager to hand the move to).
  // keyboard: the system menu's Move or Size, which the window manager runs with the keys.
  // pressedAt: where button 1 went down (desktop coordinates), which the window manager keeps
  // under the pointer; else where the pointer is now.
  enum class MoveKind { Pointer, KeyboardMove, KeyboardSize };
  virtual bool BeginMove(BackendWindow window, MoveKind kind, const POINTL *pressedAt = nullptr) {
    (void)window, (void)kind, (void)pressedAt;
    return false;
  }
  // Presents the surface (unscaled, flipped to the screen's top-down rows).
  virtual void Present(BackendWindow window, Surface &surface) = 0;
  // A short warning tone; silence (not an error) where no audio works.
  virtual void Alarm() = 0;
  // The desktop's clipboard as UTF-8 text ("" when it holds none).
  virtual void SetClipboard(const std::string &utf8) = 0;
  virtual std::string Clipboard() = 0;
  // Keeps a window above another from now on (a window manager's transient-for), as if it had
  // been created with that owner, but not modal for it.
  virtual void KeepAbove(BackendWindow window, BackendWindow owner) { (void)window, (void)owner; }

  // Waits up to timeoutMs (< 0: without a limit) for events and hands each to sink; returns
  // early after Wake().
  virtual void Pump(int timeoutMs, const std::function<void(const BackendEvent &)> &sink) = 0;
  // Thread-safe: ends a Pump wait.
  virtual void Wake() = 0;
};

std::unique_ptr<Backend> CreateHeadlessBackend(int width, int height);
// What the display thread learns of an X desktop before SDL has started (X11QueryDesktop).
struct DesktopFacts {
  SIZEL size{0, 0};
  bool windowManager = false;
  // The X visual the windows take where SDL's own choice would show nothing (0: SDL's), and
  // whether it is a palette one: the window system then draws through its palette display.
  unsigned long visualId = 0;
  bool palette = false;
};

// nullptr when no display is reachable (no DISPLAY, or SDL falls back to offscreen). Given the
// facts the window system already works with, the backend keeps to them, so that both place
// windows on the same desktop.
std::unique_ptr<Backend> CreateSdlBackend(const DesktopFacts *known = nullptr);
// Why the last CreateSdlBackend gave nullptr (for the trace).
std::string SdlFailure();

}  // namespace host
