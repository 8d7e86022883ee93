// The display thread: the one thread that calls the backend. Every other thread hands it work
// through these calls, which return at once (the work runs in order on the display thread).
#pragma once

#include <memory>
#include <string>

#include "display/backend.h"
#include "host_types.h"
#include "internal/controls.h"
#include "internal/surface.h"

namespace host {

class Display {
 public:
  static Display &Get();

  // Starts the display thread and its backend (VIMORA_DISPLAY=headless|sdl; sdl when one is
  // reachable) unless it runs already. Returns at once: work handed over meanwhile waits for
  // the backend in order, and the queries below wait only for what they answer.
  void Start();
  // Ends the display thread; windows still known to it are dropped.
  void Stop();

  const char *BackendName();  // waits until the backend is up
  SIZEL DesktopSize();        // these two until the desktop is known
  bool HasWindowManager();
  // An X screen of 8 bits whose windows take a palette visual: the window system draws through
  // its palette display as if it were asked for (DISPLAY_DEPTH=8).
  bool PaletteScreen();

  // owner: the top-level window a dialog belongs to, or 0.
  void CreateWindow(HWND hwnd, const RECTL &desktopRect, bool popup,
                    std::shared_ptr<Surface> surface, HWND owner);
  void DestroyWindow(HWND hwnd);
  // place false: only the surface changes (the screen's rectangle is the window manager's).
  void SetRect(HWND hwnd, const RECTL &desktopRect, std::shared_ptr<Surface> surface,
               bool place = true);
  // The rectangle the screen reported, taken back with the surface made for it.
  void Adopt(HWND hwnd, const RECTL &desktopRect, std::shared_ptr<Surface> surface);
  void Show(HWND hwnd, bool visible);
  void SetTitle(HWND hwnd, const std::string &utf8);
  void SetIcon(HWND hwnd, const IconImage &icon);
  void Minimize(HWND hwnd, const RECTL &iconRect);
  void Maximize(HWND hwnd);
  void Restore(HWND hwnd);
  void Focus(HWND hwnd);
  void SetFullScreen(HWND hwnd, bool on);
  void BeginMove(HWND hwnd, Backend::MoveKind kind, const POINTL *pressedAt = nullptr);
  void SetFrameAreas(HWND hwnd, const RECTL &moveArea, int sizingBorder);
  void CaptureMouse(bool capture);
  void SetCursor(CursorShape shape);
  void Alarm();
  void SetClipboard(const std::string &utf8);
  // Waits for the display thread; "" when the clipboard holds no text or no display runs.
  std::string Clipboard();
  // Keeps hwnd above the top-level window `above` (see Backend::KeepAbove).
  void KeepAbove(HWND hwnd, HWND above);
  // Presents the window's surface as soon as possible (WinEndPaint), or within one frame
  // interval (any other drawing).
  void Present(Surface *surface, bool now);
  // Waits up to timeoutMs until every present asked for surface so far has reached the screen;
  // false on time-out or when no display runs.
  bool WaitPresented(Surface *surface, int timeoutMs);

 private:
  Display() = default;
  struct Impl;
  Impl *impl_ = nullptr;
};

}  // namespace host
