// The real desktop: every top-level window is a borderless SDL2 window whose decorations the
// window system draws itself. Only the display thread calls in here (Wake() excepted).
#include <SDL.h>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/backend.h"
#include "display/placement.h"
#include "display/placement_log.h"
#include "display/sdl_hit_test.h"
#include "display/sdl_keys.h"
#include "display/sdl_renderers.h"
#include "display/sdl_x11.h"
#include "gpi/display_palette.h"
#include "internal/services.h"

namespace host {
namespace {

constexpr uint32_t kBackgroundColor = kSystemWindowColor;

struct SdlWindow {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;  // the last presented frame, kept for exposes
  int textureWidth = 0;
  int textureHeight = 0;
  std::optional<WindowPlacement> place;  // its rectangle and state (the window system shows it)
  bool focusWanted = false;     // activate once viewable
  bool minimumSized = false;    // the window manager has the frame's minimum size
  BackendWindow owner = 0;
  RECTL moveArea{};  // window coordinates
  int sizingBorder = 0;
  bool popup = false;    // pull-down or pop-up menu: override-redirect, never keeps the focus
  bool gpuFlip = false;  // GL renderers flip while drawing; the software one flips on upload
  // No renderer: frames are copied into the window's own surface (the X server's shared image),
  // which keeps the last one for exposes. A software renderer would keep a texture of the frame
  // as well and copy it once more at every present.
  bool direct = false;
  SDL_Surface *drawn = nullptr;  // the window surface last drawn into
};

SDL_HitTestResult HitTest(SDL_Window *window, const SDL_Point *point, void *data);

// A PCM device node: what ALSA needs before it can open anything.
bool HasSoundCard() {
  DIR *dir = opendir("/dev/snd");
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent *entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "pcm", 3) == 0) found = true;
  }
  closedir(dir);
  return found;
}

bool IsSocket(const std::string &path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string Environment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The audio drivers worth trying, in SDL's order: a sound server's client library that finds
// no server writes its complaints on standard error (a missing client.conf, a runtime folder
// it cannot create), so only a server whose socket is there is tried, ALSA only with a card.
// The dummy driver last: an alarm with no sound device is silent.
std::string AudioDrivers() {
  std::string runtime = Environment("XDG_RUNTIME_DIR");
  std::string drivers;
  std::string pipewireDir = Environment("PIPEWIRE_RUNTIME_DIR");
  if (pipewireDir.empty()) pipewireDir = runtime;
  std::string remote = Environment("PIPEWIRE_REMOTE");
  if (remote.empty()) remote = "pipewire-0";
  if (remote[0] == '/' ? IsSocket(remote) : !pipewireDir.empty() && IsSocket(pipewireDir + "/" + remote))
    drivers += "pipewire,";
  std::string pulseDir = Environment("PULSE_RUNTIME_PATH");
  if (pulseDir.empty() && !runtime.empty()) pulseDir = runtime + "/pulse";
  if (!Environment("PULSE_SERVER").empty() || IsSocket(pulseDir.empty() ? "" : pulseDir + "/native") ||
      IsSocket("/run/pulse/native") || IsSocket("/var/run/pulse/native"))
    drivers += "pulseaudio,";
  if (HasSoundCard()) drivers += "alsa,";
  return drivers + "dummy";
}

class SdlBackend final : public Backend {
 public:
  using Sink = std::function<void(const BackendEvent &)>;

  SdlBackend() = default;
  SdlBackend(const SdlBackend &) = delete;
  SdlBackend &operator=(const SdlBackend &) = delete;

  bool Start(const DesktopFacts *known) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Auto-capture produces false leave/enter events; the window system captures during drags.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The software renderer's window surface is then the X server's own image; otherwise SDL
    // puts a GL renderer behind it, which costs as much to create as a GL renderer itself.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // ALSA prints several lines of its own on standard error when there is no card at all,
    // and so do the sound servers' libraries without a server.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, AudioDrivers().c_str(), SDL_HINT_DEFAULT);
    // Only a desktop: SDL would otherwise settle quietly for the offscreen driver, or take over
    // the console's graphics device.
    const char *display = std::getenv("DISPLAY");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER,
                            display != nullptr && *display != '\0' ? "x11" : "wayland",
                            SDL_HINT_DEFAULT);
    // Before SDL's own, which hands errors on to the handler it found and puts that one back
    // when it shuts down: ours then stays in place to the end.
    if (display != nullptr && *display != '\0') X11InstallErrorHandler();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    started_ = true;
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
      return false;
    }
    x11_ = std::strcmp(driver, "x11") == 0;
    // And after it: SDL's safety net would still give the error to whatever came first.
    if (x11_) X11InstallErrorHandler();
    unsigned long visual = 0;
    if (known != nullptr) {
      desktop_ = known->size;
      hasWindowManager_ = known->windowManager;
      visual = known->visualId;
      palette_ = known->palette;
    } else {
      hasWindowManager_ = x11_ ? X11WindowManagerRunning() : true;
      int w, h;
      bool wm;
      X11VisualChoice choice;
      if (x11_ && X11QueryDesktop(&w, &h, &wm, &choice)) visual = choice.id, palette_ = choice.palette;
    }
    if (x11_ && visual != 0) {
      char id[32];
      std::snprintf(id, sizeof id, "0x%lx", visual);
      SDL_SetHintWithPriority(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id, SDL_HINT_DEFAULT);
    }
    placementLog_ = PlacementLog::FromEnvironment(PlacementConfig{hasWindowManager_, x11_});
    wakeEvent_ = SDL_RegisterEvents(1);
    if (wakeEvent_ == static_cast<Uint32>(-1)) return false;
    // On X the display thread sleeps on the server's socket and this event file: SDL's own wait
    // can only end through an event sent to a window over the server.
    if (x11_) {
      wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (wakeFd_ < 0) return false;
    }
    renderers_ = RendererPreference();
    // Files dropped on a window (XDND) are delivered; dragged text is not taken.
    // The server's own key events, seen before SDL turns them into its own, tell real keys
    // from the ones SDL makes up around a focus change.
    if (x11_) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    return true;
  }

  ~SdlBackend() override {
    for (auto &entry : windows_) Release(entry.second);
    windows_.clear();
    for (SDL_Cursor *cursor : cursors_) {
      if (cursor != nullptr) SDL_FreeCursor(cursor);
    }
    CloseAudio();
    if (started_) SDL_Quit();
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  const char *Name() const override { return "sdl"; }

  SIZEL DesktopSize() override {
    if (desktop_.cx > 0 && desktop_.cy > 0) return desktop_;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return SIZEL{1280, 1024};
    return SIZEL{mode.w, mode.h};
  }

  BackendWindow CreateWindow(const RECTL &rect, bool topMostPopup, BackendWindow owner) override {
    int x, y, w, h;
    ToSdl(rect, &x, &y, &w, &h);
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    // Pull-downs are override-redirect windows no window manager places or decorates.
    flags |= topMostPopup ? SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR
                          : SDL_WINDOW_RESIZABLE;
    SdlWindow win;
    win.window = SDL_CreateWindow("", x, y, w, h, flags);
    if (win.window == nullptr) return 0;
    win.direct = !renderers_.empty() && renderers_.front() == "software";
    if (!win.direct) {
      win.renderer = CreateRenderer(win.window);
      if (win.renderer == nullptr) {
        SDL_DestroyWindow(win.window);
        return 0;
      }
      SDL_RendererInfo info;
      win.gpuFlip = SDL_GetRendererInfo(win.renderer, &info) == 0 &&
                    std::strcmp(info.name, "software") != 0;
    }
    if (x11_ && !visualTraced_) {
      visualTraced_ = true;
      Trace("display", "visual " + X11VisualName(win.window));
    }
    if (palette_) {
      // Pixels are the palette display's slots, which this colour map holds.
      if (colormap_ == 0) colormap_ = X11CreatePaletteColormap(win.window);
      X11UseColormap(win.window, colormap_, !hasWindowManager_);
    }
    win.popup = topMostPopup;
    SdlWindow *ownerWin = topMostPopup ? nullptr : Find(owner);
    win.owner = ownerWin != nullptr ? owner : 0;
    if (x11_) X11PrepareWindow(win.window, ownerWin != nullptr ? ownerWin->window : nullptr);
    BackendWindow id = SDL_GetWindowID(win.window);
    if (hasWindowManager_ && !topMostPopup) SDL_SetWindowHitTest(win.window, HitTest, this);
    win.place.emplace(id, rect, PlacementConfig{hasWindowManager_, x11_});
    if (placementLog_) placementLog_->Call(id, SDL_GetTicks(), PlacementCall::Create, &rect);
    windows_[id] = win;
    return id;
  }

  void DestroyWindow(BackendWindow window) override {
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    bool refocus = it->second.popup && HoldsFocus(it->second);
    Release(it->second);
    windows_.erase(it);
    if (window == focusWindow_) focusWindow_ = 0;
    if (refocus) RestoreFocus();
  }

  void SetRect(BackendWindow window, const RECTL &rect) override {
    if (SdlWindow *win = Find(window))
      Place(window, *win, PlacementCall::SetRect, &rect,
            [&](WindowPlacement &place, ServerView &, Uint32, PlacementOutput &out) { place.SetRect(rect, out); });
  }

  void Adopt(BackendWindow window, const RECTL &rect) override {
    if (SdlWindow *win = Find(window))
      Place(window, *win, PlacementCall::Adopt, &rect,
            [&](WindowPlacement &place, ServerView &, Uint32, PlacementOutput &) { place.Adopt(rect); });
  }

  // Hands a call or an event to the window's placement core and carries out what it answers:
  // its trace lines, its requests to the screen in order, then its reports (to sink, if any).
  template <typename Step>
  void Place(BackendWindow id, SdlWindow &win, PlacementCall call, const RECTL *rect, Step &&step,
             const Sink *sink = nullptr) {
    Uint32 now = SDL_GetTicks();
    WindowServerView view(*this, win.window);
    std::unique_ptr<ServerView> recording;
    if (placementLog_) {
      placementLog_->Call(id, now, call, rect);
      recording = placementLog_->Recording(view);
    }
    PlacementOutput out;
    step(*win.place, recording ? *recording : static_cast<ServerView &>(view), now, out);
    if (placementLog_) placementLog_->Output(out);
    for (const std::string &line : out.traces) Trace("display", line);
    for (const PlacementRequest &request : out.requests) Carry(win, request);
    if (sink != nullptr) {
      for (const BackendEvent &report : out.reports) (*sink)(report);
    }
    if (win.place->RestorePending()) restorePending_ = true;
    if (win.place->IconicStartPending()) iconicPending_ = true;
  }

  void Carry(SdlWindow &win, const PlacementRequest &request) {
    switch (request.kind) {
      case PlacementRequest::MoveResize: {
        int x, y, w, h;
        ToSdl(request.rect, &x, &y, &w, &h);
        SDL_SetWindowPosition(win.window, x, y);
        SDL_SetWindowSize(win.window, w, h);
        if (x11_ && !win.popup) X11SetHintedPosition(win.window, x, y);
        break;
      }
      case PlacementRequest::Map:
      case PlacementRequest::MapIconic:
        // SDL rewrites the size hints (a minimum size) with its own record of the position,
        // which goes wrong before a window manager has reparented the window; a manager places
        // a window it maps where the hints say.
        if (x11_ && !win.popup) HintPosition(win, request.rect);
        // A window manager maps the window when it chooses (if ever: one stopped answers
        // nothing); SDL's show would wait for that without a limit.
        if (request.kind == PlacementRequest::MapIconic)
          X11Map(win.window, true);
        else if (hasWindowManager_ && x11_ && !win.popup)
          X11Map(win.window, false);
        else
          SDL_ShowWindow(win.window);
        break;
      case PlacementRequest::Minimize: SDL_MinimizeWindow(win.window); break;
      case PlacementRequest::Maximize: SDL_MaximizeWindow(win.window); break;  // unmapped: SDL only sets the state
      case PlacementRequest::Restore: SDL_RestoreWindow(win.window); break;
      case PlacementRequest::Unmaximize: X11RequestUnmaximize(win.window); break;
    }
  }

  void HintPosition(SdlWindow &win, const RECTL &rect) {
    int x, y, w, h;
    ToSdl(rect, &x, &y, &w, &h);
    X11SetHintedPosition(win.window, x, y);
  }

  void Show(BackendWindow window, bool visible) override {
    SdlWindow *win = Find(window);
    if (win == nullptr || win->place->Visible() == visible) return;
    if (visible) {
      bool iconicStart = false;
      Place(window, *win, PlacementCall::Show, nullptr,
            [&](WindowPlacement &place, ServerView &, Uint32 now, PlacementOutput &out) {
              place.Show(now, out);
              for (const PlacementRequest &r : out.requests) iconicStart |= r.kind == PlacementRequest::MapIconic;
            });
      if (iconicStart) return;
      // An override-redirect window or a desktop without a manager gets no focus by itself.
      // Without a window manager SDL gives every window it shows the X focus, pull-downs too,
      // to revert to nothing when they go: the focus stays with the window that had it.
      if (!hasWindowManager_) {
        if (win->popup)
          RestoreFocus();
        else
          GiveFocus(window, *win);
      }
      PresentCached(*win);
    } else {
      bool refocus = win->popup && HoldsFocus(*win);
      Place(window, *win, PlacementCall::Hide, nullptr,
            [](WindowPlacement &place, ServerView &, Uint32, PlacementOutput &) { place.Hide(); });
      win->focusWanted = false;
      if (x11_ && !(SDL_GetWindowFlags(win->window) & SDL_WINDOW_SHOWN))
        X11Withdraw(win->window);  // mapped by us, and SDL has not seen the map yet
      else
        SDL_HideWindow(win->window);
      if (refocus) RestoreFocus();
    }
  }

  void SetTitle(BackendWindow window, const std::string &utf8) override {
    SdlWindow *win = Find(window);
    if (win == nullptr) return;
    SDL_SetWindowTitle(win->window, utf8.c_str());
    if (x11_) X11SetPlainTitle(win->window, utf8);
  }

  void SetIcon(BackendWindow window, int width, int height, const uint32_t *argb) override {
    SdlWindow *win = Find(window);
    if (win == nullptr || argb == nullptr || width <= 0 || height <= 0) return;
    SDL_Surface *icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t *>(argb), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(win->window, icon);
    SDL_FreeSurface(icon);
  }

  void Minimize(BackendWindow window, const RECTL &iconRect) override {
    if (SdlWindow *win = Find(window))
      Place(window, *win, PlacementCall::Minimize, &iconRect,
            [&](WindowPlacement &place, ServerView &, Uint32, PlacementOutput &out) { place.Minimize(iconRect, out); });
  }
  void Maximize(BackendWindow window) override {
    if (SdlWindow *win = Find(window))
      Place(window, *win, PlacementCall::Maximize, nullptr,
            [](WindowPlacement &place, ServerView &, Uint32, PlacementOutput &out) { place.Maximize(out); });
  }
  void Restore(BackendWindow window) override {
    if (SdlWindow *win = Find(window))
      Place(window, *win, PlacementCall::Restore, nullptr,
            [](WindowPlacement &place, ServerView &, Uint32 now, PlacementOutput &out) { place.Restore(now, out); });
  }

  void SetFullScreen(BackendWindow window, bool on) override {
    SdlWindow *win = Find(window);
    if (win == nullptr || !hasWindowManager_) return;
    Trace("display", on ? "full screen" : "full screen left");
    SDL_SetWindowFullscreen(win->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  void Focus(BackendWindow window) override {
    SdlWindow *win = Find(window);
    if (win == nullptr || !win->place->Visible()) return;
    if (hasWindowManager_) {
      // An activation request would take a window out of its icon.
      if (win->place->Minimized()) return;
      // The window manager decides; a window still being reparented is asked for once shown.
      if (x11_ && !X11Viewable(win->window)) {
        win->focusWanted = true;
        return;
      }
      if (x11_) X11RequestActivation(win->window);
      else SDL_RaiseWindow(win->window);
      return;
    }
    SDL_RaiseWindow(win->window);
    GiveFocus(window, *win);
    RaiseOwned(window);
  }

  void SetClipboard(const std::string &utf8) override { SDL_SetClipboardText(utf8.c_str()); }

  std::string Clipboard() override {
    char *text = SDL_GetClipboardText();  // "" (never null) on failure
    std::string result = text != nullptr ? text : "";
    SDL_free(text);
    return result;
  }

  void KeepAbove(BackendWindow window, BackendWindow owner) override {
    SdlWindow *win = Find(window), *ownerWin = Find(owner);
    if (win == nullptr || ownerWin == nullptr || window == owner || win->popup || win->owner != 0) return;
    win->owner = owner;
    if (x11_) X11SetTransientFor(win->window, ownerWin->window);
    if (!hasWindowManager_ && win->place->Visible()) SDL_RaiseWindow(win->window);
  }

  // Without a window manager nothing keeps a dialog above its owner: raise them after it.
  void RaiseOwned(BackendWindow owner) {
    for (auto &entry : windows_) {
      if (entry.second.owner == owner && entry.second.place->Visible() && entry.first != owner) {
        SDL_RaiseWindow(entry.second.window);
        RaiseOwned(entry.first);
      }
    }
  }

  bool BeginMove(BackendWindow window, MoveKind kind, const POINTL *pressedAt) override {
    SdlWindow *win = Find(window);
    if (win == nullptr || !hasWindowManager_ || !x11_) return false;
    constexpr long kSizeKeyboard = 9, kMove = 8, kMoveKeyboard = 10;  // _NET_WM_MOVERESIZE
    int x = -1, y = -1;
    if (pressedAt != nullptr) x = pressedAt->x, y = DesktopSize().cy - 1 - pressedAt->y;
    if (TraceEnabled())
      Trace("display", "move handed to the window manager at " + std::to_string(x) + " " + std::to_string(y));
    X11BeginMove(win->window, kind == MoveKind::Pointer        ? kMove
                              : kind == MoveKind::KeyboardMove ? kMoveKeyboard
                                                               : kSizeKeyboard, x, y);
    return true;
  }

  // Without a window manager the X focus reverts to nothing when a focused override-redirect
  // pull-down goes away, and every later key would be lost: keep it on the last window that had it.
  static bool HoldsFocus(const SdlWindow &win) {
    SDL_Window *focus = SDL_GetKeyboardFocus();
    return focus == nullptr || focus == win.window;
  }
  void GiveFocus(BackendWindow id, SdlWindow &win) {
    if (x11_ && !X11Viewable(win.window)) return;
    SDL_SetWindowInputFocus(win.window);
    if (!win.popup) focusWindow_ = id;
  }
  void RestoreFocus() {
    if (hasWindowManager_ || focusWindow_ == 0) return;
    SdlWindow *win = Find(focusWindow_);
    if (win != nullptr && win->place->Visible() && (!x11_ || X11Viewable(win->window)))
      SDL_SetWindowInputFocus(win->window);
  }

  void CaptureMouse(bool capture) override { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }

  void SetCursor(CursorShape shape) override {
    size_t index = shape == CursorShape::Wait ? 1 : 0;
    if (cursors_[index] == nullptr) {
      cursors_[index] = SDL_CreateSystemCursor(index == 1 ? SDL_SYSTEM_CURSOR_WAIT
                                                          : SDL_SYSTEM_CURSOR_ARROW);
    }
    if (cursors_[index] != nullptr) SDL_SetCursor(cursors_[index]);
  }

  bool HasWindowManager() override { return hasWindowManager_; }

  void SetFrameAreas(BackendWindow window, const RECTL &moveArea, int sizingBorder) override {
    if (SdlWindow *win = Find(window)) {
      win->moveArea = moveArea;
      win->sizingBorder = std::max(0, sizingBorder);
      // A sizeable frame: a window manager's sizing stops where the window system's does.
      // Once: SDL's X code sends its own record of the rectangle with every minimum size, and
      // the frame is laid out again at every resize, when that record may be a window
      // manager's half-way step (fluxbox granted it, leaving a restore half undone).
      if (sizingBorder > 0 && hasWindowManager_ && !win->minimumSized) {
        win->minimumSized = true;
        SDL_SetWindowMinimumSize(win->window, kMinFrameCx, kMinFrameCy);
        if (x11_) HintPosition(*win, win->place->HintedRect());
      }
    }
  }

  void Present(BackendWindow window, Surface &surface) override {
    SdlWindow *win = Find(window);
    if (win == nullptr) return;
    if (win->direct) {
      PresentDirect(*win, surface);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(surface.mutex);
      if (surface.width <= 0 || surface.height <= 0 ||
          surface.pixels.size() < static_cast<size_t>(surface.width) * surface.height) {
        return;
      }
      if (!EnsureTexture(*win, surface.width, surface.height)) return;
      if (win->gpuFlip) {
        SDL_UpdateTexture(win->texture, nullptr, surface.pixels.data(),
                          surface.width * static_cast<int>(sizeof(uint32_t)));
      } else {
        UploadFlipped(win->texture, surface);
      }
    }
    PresentCached(*win);
  }

  void Alarm() override {
    if (!OpenAudio()) return;
    // A short falling two-tone beep with soft edges, so it does not click, and silence after
    // it: the device is closed once its queue runs dry, while its last buffer still plays.
    const int rate = audioSpec_.freq;
    const int samples = rate * 120 / 1000;
    const int silence = rate * 80 / 1000;
    std::vector<int16_t> tone(static_cast<size_t>(samples + silence) * audioSpec_.channels, 0);
    const int fade = rate / 200;
    for (int i = 0; i < samples; ++i) {
      double frequency = i < samples / 2 ? 880.0 : 660.0;
      double envelope = std::min({1.0, i / double(fade), (samples - i) / double(fade)});
      auto value = static_cast<int16_t>(6000.0 * envelope *
                                        std::sin(2.0 * M_PI * frequency * i / rate));
      for (int c = 0; c < audioSpec_.channels; ++c) tone[size_t(i) * audioSpec_.channels + c] = value;
    }
    SDL_QueueAudio(audio_, tone.data(), static_cast<Uint32>(tone.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(audio_, 0);
  }

  void Pump(int timeoutMs, const std::function<void(const BackendEvent &)> &sink) override {
    if (audio_ != 0 && SDL_GetQueuedAudioSize(audio_) == 0) CloseAudio();
    if (iconicPending_) CheckIconicStarts();
    if (restorePending_) CheckRestores();
    auto cap = [&](int ms) {
      if (timeoutMs < 0 || timeoutMs > ms) timeoutMs = ms;
    };
    if (restorePending_) cap(100);
    if (iconicPending_) cap(20);
    if (audio_ != 0) cap(50);  // closed once its queue has run dry
    SDL_Event event;
    if (!x11_) {
      int got = timeoutMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeoutMs);
      while (got) {
        Translate(event, sink);
        got = SDL_PollEvent(&event);
      }
    } else {
      bool any = false;
      while (SDL_PollEvent(&event)) {
        Translate(event, sink);
        any = true;
      }
      if (!any && timeoutMs != 0 && WaitForWork(timeoutMs)) {
        while (SDL_PollEvent(&event)) Translate(event, sink);
      }
      uint64_t count;
      while (read(wakeFd_, &count, sizeof count) > 0) {
      }
    }
    FlushHeldKeyUps(sink);
  }

  // Sleeps until the server has something to read, Wake() is called, or the time-out passes
  // (timeoutMs < 0: none). False when it timed out.
  bool WaitForWork(int timeoutMs) {
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, POLLIN, 0}};
    if (!windows_.empty()) {
      fds[1].fd = X11ConnectionToWaitOn(windows_.begin()->second.window);
      if (fds[1].fd < 0) return true;  // events already read
    }
    int ready;
    do {
      ready = poll(fds, fds[1].fd < 0 ? 1 : 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
  }

  // Releases wait for the next event: SDL sends the releases of every key held just before it
  // reports a lost focus, and those are no keystrokes either.
  void FlushHeldKeyUps(const Sink &sink) {
    std::vector<BackendEvent> held;
    held.swap(heldKeyUps_);
    for (const BackendEvent &e : held) sink(e);
  }

  void Wake() override {
    if (wakeFd_ >= 0) {
      uint64_t one = 1;
      ssize_t written = write(wakeFd_, &one, sizeof one);
      (void)written;  // a full counter wakes the wait as well
      return;
    }
    SDL_Event event{};
    event.type = wakeEvent_;
    SDL_PushEvent(&event);
  }

  SdlWindow *FindSdl(SDL_Window *window) {
    return window == nullptr ? nullptr : Find(SDL_GetWindowID(window));
  }

 private:
  SdlWindow *Find(BackendWindow window) {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
  }

  void ToSdl(const RECTL &rect, int *x, int *y, int *w, int *h) {
    SIZEL desktop = DesktopSize();
    *x = rect.xLeft;
    *y = desktop.cy - rect.yTop;
    *w = std::max<LONG>(1, rect.xRight - rect.xLeft);
    *h = std::max<LONG>(1, rect.yTop - rect.yBottom);
  }

  // The inverse of ToSdl: a top-left origin and size as a desktop rectangle.
  RECTL FromScreen(int x, int y, int w, int h) {
    LONG top = DesktopSize().cy - y;
    return RECTL{x, top - h, x + w, top};
  }

  RECTL FromSdl(SDL_Window *window) {
    int x, y, w, h;
    if (!x11_ || !X11WindowGeometry(window, &x, &y)) SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    return FromScreen(x, y, w, h);
  }

  // SDL records a size it asked for at once; a window manager may have refused it.
  RECTL ServerRect(SDL_Window *window) {
    int x, y, w, h;
    if (!X11WindowGeometry(window, &x, &y, &w, &h)) return FromSdl(window);
    return FromScreen(x, y, w, h);
  }

  SDL_Renderer *CreateRenderer(SDL_Window *window) {
    for (const std::string &name : renderers_) {
      int index = RendererIndex(name.c_str());
      if (index < 0) continue;
      Uint32 flags = name == "software" ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
      if (SDL_Renderer *renderer = SDL_CreateRenderer(window, index, flags)) return renderer;
    }
    return SDL_CreateRenderer(window, -1, 0);
  }

  bool EnsureTexture(SdlWindow &win, int width, int height) {
    if (win.texture != nullptr && win.textureWidth == width && win.textureHeight == height) {
      return true;
    }
    if (win.texture != nullptr) SDL_DestroyTexture(win.texture);
    win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_RGB888,
                                    SDL_TEXTUREACCESS_STREAMING, width, height);
    win.textureWidth = win.texture != nullptr ? width : 0;
    win.textureHeight = win.texture != nullptr ? height : 0;
    return win.texture != nullptr;
  }

  // Surfaces hold rows bottom-up; the screen wants them top-down. The software renderer
  // flips slowly while drawing, so it gets the rows flipped on upload instead.
  static void UploadFlipped(SDL_Texture *texture, const Surface &surface) {
    void *pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
    const size_t rowBytes = static_cast<size_t>(surface.width) * sizeof(uint32_t);
    auto *out = static_cast<uint8_t *>(pixels);
    for (int row = 0; row < surface.height; ++row) {
      const uint32_t *in = surface.pixels.data() +
                           static_cast<size_t>(surface.height - 1 - row) * surface.width;
      std::memcpy(out + static_cast<size_t>(row) * pitch, in, rowBytes);
    }
    SDL_UnlockTexture(texture);
  }

  // Unscaled: a window larger than its last frame shows the system window colour around it.
  // Rows flipped (the surface's origin is at the lower left) and in the window surface's format;
  // what the frame does not cover shows the background.
  void PresentDirect(SdlWindow &win, Surface &surface) {
    SDL_Surface *target = SDL_GetWindowSurface(win.window);
    if (target == nullptr) return;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    {
      std::lock_guard<std::mutex> lock(surface.mutex);
      const int width = std::min(surface.width, target->w);
      const int height = std::min(surface.height, target->h);
      const bool frame = surface.width > 0 && surface.height > 0 &&
                         surface.pixels.size() >= size_t(surface.width) * size_t(surface.height);
      const Uint32 format = target->format->format;
      auto *out = static_cast<uint8_t *>(target->pixels);
      if (format == SDL_PIXELFORMAT_INDEX8) {
        PresentSlots(win, surface, *target, frame, width, height);
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        win.drawn = target;
        if (win.place->Visible()) SDL_UpdateWindowSurface(win.window);
        return;
      }
      for (int row = 0; frame && row < height; ++row) {
        const uint32_t *in = surface.pixels.data() + size_t(surface.height - 1 - row) * size_t(surface.width);
        uint8_t *to = out + size_t(row) * size_t(target->pitch);
        if (format == SDL_PIXELFORMAT_RGB888)
          std::memcpy(to, in, size_t(width) * sizeof(uint32_t));
        else
          SDL_ConvertPixels(width, 1, SDL_PIXELFORMAT_RGB888, in, width * int(sizeof(uint32_t)), format,
                            to, target->pitch);
      }
      const Uint32 background = SDL_MapRGB(target->format, (kBackgroundColor >> 16) & 0xFF,
                                           (kBackgroundColor >> 8) & 0xFF, kBackgroundColor & 0xFF);
      const int covered = frame ? width : 0, coveredRows = frame ? height : 0;
      SDL_Rect right{covered, 0, target->w - covered, coveredRows};
      SDL_Rect below{0, coveredRows, target->w, target->h - coveredRows};
      if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
      if (right.w > 0 && right.h > 0) SDL_FillRect(target, &right, background);
      if (below.w > 0 && below.h > 0) SDL_FillRect(target, &below, background);
    }
    win.drawn = target;
    if (win.place->Visible()) SDL_UpdateWindowSurface(win.window);
  }

  // A palette visual's window: each pel is the palette display's slot of its colour (drawing has
  // snapped it to one), and the colour map follows the slots as they change.
  void PresentSlots(SdlWindow &win, const Surface &surface, SDL_Surface &target, bool frame, int width,
                    int height) {
    std::shared_ptr<const gpi::DisplayColors> colors = gpi::CurrentDisplayColors();
    if (!colors) return;
    if (colors != storedColors_) {
      X11StoreColormap(win.window, colormap_, colors->slots().data(), int(colors->slots().size()));
      storedColors_ = colors;
    }
    auto *out = static_cast<uint8_t *>(target.pixels);
    uint32_t last = ~0u;
    uint8_t slot = 0;
    for (int row = 0; frame && row < height; ++row) {
      const uint32_t *in = surface.pixels.data() + size_t(surface.height - 1 - row) * size_t(surface.width);
      uint8_t *to = out + size_t(row) * size_t(target.pitch);
      for (int x = 0; x < width; ++x) {
        if (in[x] != last) last = in[x], slot = colors->SlotOf(last);
        to[x] = slot;
      }
    }
    const uint8_t background = colors->SlotOf(kBackgroundColor);
    const int covered = frame ? width : 0, coveredRows = frame ? height : 0;
    for (int row = 0; row < target.h; ++row) {
      uint8_t *to = out + size_t(row) * size_t(target.pitch);
      int from = row < coveredRows ? covered : 0;
      if (from < target.w) std::memset(to + from, background, size_t(target.w - from));
    }
  }

  // Shows the frame the window keeps; false when it keeps none (never presented, or its surface
  // went with a resize), so that its owner draws it again.
  bool PresentCached(SdlWindow &win) {
    if (win.direct) {
      if (win.drawn == nullptr) return false;
      return !win.place->Visible() || SDL_UpdateWindowSurface(win.window) == 0;
    }
    if (!win.place->Visible()) return win.texture != nullptr;
    SDL_SetRenderDrawColor(win.renderer, (kBackgroundColor >> 16) & 0xFF,
                           (kBackgroundColor >> 8) & 0xFF, kBackgroundColor & 0xFF, 0xFF);
    SDL_RenderClear(win.renderer);
    if (win.texture != nullptr) {
      SDL_Rect dst{0, 0, win.textureWidth, win.textureHeight};
      if (win.gpuFlip) {
        SDL_RenderCopyEx(win.renderer, win.texture, nullptr, &dst, 0.0, nullptr, SDL_FLIP_VERTICAL);
      } else {
        SDL_RenderCopy(win.renderer, win.texture, nullptr, &dst);
      }
    }
    SDL_RenderPresent(win.renderer);
    return win.texture != nullptr;
  }

  void Release(SdlWindow &win) {
    if (win.texture != nullptr) SDL_DestroyTexture(win.texture);
    if (win.renderer != nullptr) SDL_DestroyRenderer(win.renderer);
    if (win.window != nullptr) SDL_DestroyWindow(win.window);
    win = SdlWindow{};
  }

  bool OpenAudio() {
    if (audio_ != 0) return true;
    if (audioFailed_) return false;
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      audioFailed_ = true;
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &audioSpec_, SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                                                    SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_ == 0 || audioSpec_.channels == 0) {
      audio_ = 0;
      audioFailed_ = true;
      return false;
    }
    return true;
  }

  void CloseAudio() {
    if (audio_ != 0) SDL_CloseAudioDevice(audio_);
    audio_ = 0;
  }

  // Window coordinates have their origin at the lower left.
  static int FlipY(SDL_Window *window, int y) {
    int w, h;
    SDL_GetWindowSize(window, &w, &h);
    return h - 1 - y;
  }

  void Translate(const SDL_Event &event, const Sink &sink) {
    if (event.type == wakeEvent_) return;
    if (event.type == SDL_KEYMAPCHANGED) levelShiftKeys_ = X11LevelShiftKeys();
    if (event.type == SDL_SYSWMEVENT) {
      NoteServerInput(event.syswm.msg);
      FollowServerWindow(event.syswm.msg, sink);
      return;
    }
    if (IsMadeUpKey(event, sink)) return;
    BackendEvent out{};
    if (!TranslateEvent(event, &out, sink)) return;
    if (Find(out.window) == nullptr) return;
    sink(out);
  }

  // What SDL's next key or pointer event cannot say itself: whether the server sent the key
  // (and with AltGr), and where the pointer was on the desktop.
  void NoteServerInput(const SDL_SysWMmsg *msg) {
    keyFromServer_ = X11IsKeyEvent(msg);
    int rootX, rootY;
    if (X11RootPointerOf(msg, &rootX, &rootY)) {
      rootPointer_ = POINTL{rootX, rootY};
      hasRootPointer_ = true;
    }
    hasButtonTime_ = X11ButtonTimeOf(msg, &buttonTime_);
    if (keyFromServer_) {
      if (!levelShiftKeys_.known) levelShiftKeys_ = X11ReadLevelShiftKeys(msg);
      keyLevelShift_ = X11KeyUsesLevelShift(msg, levelShiftKeys_);
    }
  }

  // Every configure the server sends is a chance to read the rectangle it now holds (SDL's own
  // moves and resizes, made from the same events, are left out: see Configured), and a change
  // of its state may be a window manager's restore that SDL does not report.
  void FollowServerWindow(const SDL_SysWMmsg *msg, const Sink &sink) {
    for (auto &entry : windows_) {
      if (X11IsStateChangeOf(msg, entry.second.window)) {
        Place(entry.first, entry.second, PlacementCall::StateChanged, nullptr,
              [](WindowPlacement &place, ServerView &server, Uint32 now, PlacementOutput &out) {
                place.StateChanged(server, now, out);
              }, &sink);
        return;
      }
      if (X11IsConfigureOf(msg, entry.second.window)) {
        Configured(entry.first, entry.second, sink);
        return;
      }
    }
  }

  // A focus change makes SDL reconcile the keys held: it makes up presses of modifiers held
  // and releases of keys let go when the focus comes, and releases of every key held when it
  // goes. They are no keystrokes. On X an event of the server's, just before, makes a key
  // event real; elsewhere the made-up ones are told by the focus event's time stamp, which
  // they carry (and so may a real key read in the same pass).
  bool IsMadeUpKey(const SDL_Event &event, const Sink &sink) {
    bool focusEvent = event.type == SDL_WINDOWEVENT &&
                      (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                       event.window.event == SDL_WINDOWEVENT_FOCUS_LOST);
    bool keyEvent = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
    auto near = [](Uint32 a, Uint32 b) { return a - b + 1u <= 2u; };  // within a millisecond
    if (x11_) {
      if (!keyEvent) return false;
      bool real = keyFromServer_;
      keyFromServer_ = false;
      return !real;
    }
    if (focusEvent) {
      synthesizedKeysAt_ = event.window.timestamp;
      synthesizedKeysNext_ = true;
      std::vector<BackendEvent> held;
      held.swap(heldKeyUps_);
      for (const BackendEvent &e : held)
        if (!near(e.timestamp, event.window.timestamp)) sink(e);
      return false;
    }
    if (keyEvent && synthesizedKeysNext_ && near(event.key.timestamp, synthesizedKeysAt_)) return true;
    synthesizedKeysNext_ = false;
    if (event.type != SDL_KEYUP) FlushHeldKeyUps(sink);
    return false;
  }

  // SDL's event as the window system's, in out: false when it makes none.
  bool TranslateEvent(const SDL_Event &event, BackendEvent *out, const Sink &sink) {
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: return TranslateKey(event.key, out);
      case SDL_TEXTINPUT: return TranslateText(event.text, out);
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: return TranslateButton(event.button, out);
      case SDL_MOUSEMOTION: return TranslateMotion(event.motion, out);
      case SDL_MOUSEWHEEL: return TranslateWheel(event.wheel, out);
      case SDL_WINDOWEVENT: return TranslateWindowEvent(event.window, out, sink);
      case SDL_DROPFILE: return TranslateDrop(event.drop, out);
      case SDL_RENDER_DEVICE_RESET: ForgetFrames(sink); return false;
      default: return false;
    }
  }

  bool TranslateKey(const SDL_KeyboardEvent &key, BackendEvent *out) {
    bool down = key.type == SDL_KEYDOWN;
    out->kind = down ? BackendEvent::KeyDown : BackendEvent::KeyUp;
    out->window = key.windowID;
    out->key = VirtualKeyFromSdl(key.keysym.sym);
    out->scancode = key.keysym.scancode;
    Uint16 mod = WithoutLevelShift(key.keysym.mod, x11_ && keyLevelShift_);
    out->mods = KeyFlagsFromSdl(mod);
    out->repeat = key.repeat != 0;
    keyEventMods_ = mod;
    if (down) {
      out->character = CharacterFromSdl(key.keysym.sym, mod);
    } else if (!x11_ && Find(out->window) != nullptr) {
      // Held for the next event: it may be one SDL makes up before a focus loss.
      out->timestamp = key.timestamp;
      heldKeyUps_.push_back(*out);
      return false;
    }
    return true;
  }

  bool TranslateText(const SDL_TextInputEvent &text, BackendEvent *out) {
    // Alt+l also arrives as the text "l", which would type into whatever has the focus (the
    // key-down carries it for the accelerator). The key event just before the text holds the
    // modifiers it was typed with; SDL's current state may already include releases read
    // since. AltGr is no Alt there: its characters come from here.
    if (keyEventMods_ & (KMOD_ALT | KMOD_CTRL)) return false;
    out->kind = BackendEvent::Text;
    out->window = text.windowID;
    out->text = text.text;
    return true;
  }

  bool TranslateButton(const SDL_MouseButtonEvent &button, BackendEvent *out) {
    if (button.which == SDL_TOUCH_MOUSEID) return false;
    int number = button.button == SDL_BUTTON_LEFT     ? 1
                 : button.button == SDL_BUTTON_RIGHT  ? 2
                 : button.button == SDL_BUTTON_MIDDLE ? 3
                                                      : 0;
    if (number == 0) return false;
    SDL_Window *window = SDL_GetWindowFromID(button.windowID);
    if (window == nullptr) return false;
    out->kind = button.type == SDL_MOUSEBUTTONDOWN ? BackendEvent::ButtonDown : BackendEvent::ButtonUp;
    out->window = button.windowID;
    out->button = number;
    out->clicks = button.clicks;
    // The server's time of the press where it sent one, else SDL's time of taking it.
    out->timestamp = hasButtonTime_ ? buttonTime_ : button.timestamp;
    hasButtonTime_ = false;
    PointerAt(window, button.x, button.y, out);
    // Nothing else moves the focus where no window manager runs.
    if (out->kind == BackendEvent::ButtonDown && !hasWindowManager_) {
      SdlWindow *win = Find(out->window);
      if (win != nullptr && !win->popup) GiveFocus(out->window, *win);
    }
    return true;
  }

  bool TranslateMotion(const SDL_MouseMotionEvent &motion, BackendEvent *out) {
    if (motion.which == SDL_TOUCH_MOUSEID) return false;
    SDL_Window *window = SDL_GetWindowFromID(motion.windowID);
    if (window == nullptr) return false;
    out->kind = BackendEvent::MouseMove;
    out->window = motion.windowID;
    PointerAt(window, motion.x, motion.y, out);
    return true;
  }

  bool TranslateWheel(const SDL_MouseWheelEvent &wheel, BackendEvent *out) {
    int y = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    if (y == 0) return false;
    SDL_Window *window = SDL_GetWindowFromID(wheel.windowID);
    if (window == nullptr) return false;
    out->kind = BackendEvent::Wheel;
    out->window = wheel.windowID;
    // The wheel turns over the window under the pointer (the event itself has no place).
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    PointerAt(window, mx, my, out);
    out->wheel = y > 0 ? 1 : -1;
    return true;
  }

  // A pointer event's place in the window and on the desktop, and the modifiers held.
  void PointerAt(SDL_Window *window, int x, int y, BackendEvent *out) {
    out->x = x;
    out->y = FlipY(window, y);
    DesktopPointer(out);
    out->mods = KeyFlagsFromSdl(static_cast<uint16_t>(SDL_GetModState()));
  }

  bool TranslateDrop(const SDL_DropEvent &drop, BackendEvent *out) {
    // An XDND drop; the name SDL hands over is ours to free.
    std::unique_ptr<char, decltype(&SDL_free)> file(drop.file, SDL_free);
    if (file == nullptr) return false;
    out->kind = BackendEvent::DropFile;
    out->window = drop.windowID;
    out->text = file.get();
    return true;
  }

  // The textures went with the render device: drop them and have every window presented again.
  void ForgetFrames(const Sink &sink) {
    for (auto &entry : windows_) {
      entry.second.texture = nullptr;
      entry.second.textureWidth = entry.second.textureHeight = 0;
      entry.second.drawn = nullptr;
      BackendEvent exposed{};
      exposed.kind = BackendEvent::Exposed;
      exposed.window = entry.first;
      sink(exposed);
    }
  }

  // On X the server's own event, just before SDL's, says where the pointer was: SDL's global
  // position is a copy it refreshes only on some events, and under a window manager it stayed
  // at the press for a whole drag (the move never passed its threshold).
  void DesktopPointer(BackendEvent *out) {
    int x = 0, y = 0;
    if (x11_ && hasRootPointer_)
      x = rootPointer_.x, y = rootPointer_.y;
    else
      SDL_GetGlobalMouseState(&x, &y);
    out->hasDesktopPointer = true;
    out->desktopPointer = POINTL{x, DesktopSize().cy - 1 - y};
  }

  bool TranslateWindowEvent(const SDL_WindowEvent &event, BackendEvent *out, const Sink &sink) {
    SdlWindow *win = Find(event.windowID);
    if (win == nullptr) return false;
    out->window = event.windowID;
    switch (event.event) {
      case SDL_WINDOWEVENT_SHOWN:
        if (win->focusWanted && hasWindowManager_ && !win->place->Minimized()) {
          win->focusWanted = false;
          if (x11_) X11RequestActivation(win->window);
        }
        return false;
      case SDL_WINDOWEVENT_CLOSE: out->kind = BackendEvent::CloseRequest; return true;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        // A focus the window has already lost again (handed back after a pull-down while a
        // newer window took it) must not activate and raise it over that newer window.
        if (SDL_GetKeyboardFocus() != win->window) return false;
        out->kind = BackendEvent::FocusGained;
        return true;
      case SDL_WINDOWEVENT_FOCUS_LOST: out->kind = BackendEvent::FocusLost; return true;
      case SDL_WINDOWEVENT_MINIMIZED:
        Place(event.windowID, *win, PlacementCall::ScreenMinimized, nullptr,
              [](WindowPlacement &place, ServerView &, Uint32, PlacementOutput &o) { place.ScreenMinimized(o); },
              &sink);
        return false;
      case SDL_WINDOWEVENT_MAXIMIZED:
        Place(event.windowID, *win, PlacementCall::ScreenMaximized, nullptr,
              [](WindowPlacement &place, ServerView &server, Uint32 now, PlacementOutput &o) {
                place.ScreenMaximized(server, now, o);
              }, &sink);
        return false;
      case SDL_WINDOWEVENT_RESTORED:
        Place(event.windowID, *win, PlacementCall::ScreenRestored, nullptr,
              [](WindowPlacement &place, ServerView &server, Uint32 now, PlacementOutput &o) {
                place.ScreenRestored(server, now, o);
              }, &sink);
        return false;
      case SDL_WINDOWEVENT_EXPOSED:
        // The kept frame answers an expose; a window that keeps none asks the owner.
        if (PresentCached(*win)) return false;
        out->kind = BackendEvent::Exposed;
        return true;
      case SDL_WINDOWEVENT_MOVED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // On X every configure of the server's reaches Configured through Translate; SDL's own
        // events would read the same rectangle a second time.
        if (!x11_) Configured(event.windowID, *win, sink);
        return false;
      default:
        return false;
    }
  }

  // The window moved or was sized: the state a window manager gave it with that, or the
  // rectangle where it is not the one the window system has.
  void Configured(BackendWindow id, SdlWindow &win, const Sink &sink) {
    Place(id, win, PlacementCall::Configured, nullptr,
          [](WindowPlacement &place, ServerView &server, Uint32 now, PlacementOutput &out) {
            place.Configured(server, now, out);
          }, &sink);
  }

  // Some window managers map a window that asks to start iconic as a normal one: once the
  // manager has set its state, such a window is iconified as any other.
  void CheckIconicStarts() {
    iconicPending_ = false;
    for (auto &entry : windows_) {
      if (!entry.second.place->IconicStartPending()) continue;
      Place(entry.first, entry.second, PlacementCall::CheckIconicStart, nullptr,
            [](WindowPlacement &place, ServerView &server, Uint32 now, PlacementOutput &out) {
              place.CheckIconicStart(server, now, out);
            });
    }
  }

  // A restore asked for that the manager has not carried out after a while is asked for again.
  void CheckRestores() {
    restorePending_ = false;
    for (auto &entry : windows_) {
      if (!entry.second.place->RestorePending()) continue;
      Place(entry.first, entry.second, PlacementCall::CheckRestore, nullptr,
            [](WindowPlacement &place, ServerView &server, Uint32 now, PlacementOutput &out) {
              place.CheckRestore(server, now, out);
            });
    }
  }

  // The server's state of one window, as the placement core reads it.
  class WindowServerView final : public ServerView {
   public:
    WindowServerView(SdlBackend &backend, SDL_Window *window) : backend_(backend), window_(window) {}
    bool Maximized() override { return X11MaximizeState(window_).Any(); }
    RECTL Rect() override { return backend_.ServerRect(window_); }
    int WmState() override { return X11WmState(window_); }
    bool ShownNormal() override { return X11ShownNormal(window_); }

   private:
    SdlBackend &backend_;
    SDL_Window *window_;
  };

  bool started_ = false;
  std::unique_ptr<PlacementLog> placementLog_;  // VIMORA_PLACEMENT_LOG
  bool iconicPending_ = false;
  bool restorePending_ = false;
  std::vector<BackendEvent> heldKeyUps_;
  Uint16 keyEventMods_ = 0;  // the modifiers of the last key event taken from the queue
  bool keyFromServer_ = false;  // the last event SDL passed on from the X server was a key's
  bool keyLevelShift_ = false;  // ... and it was AltGr or typed with AltGr held
  X11LevelShiftKeys levelShiftKeys_;  // read again after every keymap change
  POINTL rootPointer_{0, 0};  // the last pointer event of the server's, top-left origin
  bool hasRootPointer_ = false;
  uint32_t buttonTime_ = 0;  // the server's time of the button event SDL is about to give
  bool hasButtonTime_ = false;
  Uint32 synthesizedKeysAt_ = 0;
  bool synthesizedKeysNext_ = false;
  bool x11_ = false;
  SIZEL desktop_{0, 0};  // the size the window system was given before SDL started, if any
  bool hasWindowManager_ = false;
  bool visualTraced_ = false;
  bool palette_ = false;               // the windows have a PseudoColor visual
  unsigned long colormap_ = 0;         // theirs, holding the palette display's slots
  std::shared_ptr<const gpi::DisplayColors> storedColors_;  // what the colour map holds
  Uint32 wakeEvent_ = 0;
  int wakeFd_ = -1;  // the display thread's event file on X
  std::vector<std::string> renderers_;
  std::unordered_map<BackendWindow, SdlWindow> windows_;
  BackendWindow focusWindow_ = 0;  // the non-popup window last given the focus
  SDL_Cursor *cursors_[2] = {nullptr, nullptr};
  SDL_AudioDeviceID audio_ = 0;
  SDL_AudioSpec audioSpec_{};
  bool audioFailed_ = false;
};

// Called on the display thread while it pumps events.
SDL_HitTestResult HitTest(SDL_Window *window, const SDL_Point *point, void *data) {
  SdlWindow *win = static_cast<SdlBackend *>(data)->FindSdl(window);
  if (win == nullptr) return SDL_HITTEST_NORMAL;
  int w, h;
  SDL_GetWindowSize(window, &w, &h);
  return FrameHitTest(w, h, point->x, h - 1 - point->y, win->moveArea, win->sizingBorder,
                      (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0);
}

}  // namespace

std::string SdlFailure() {
  const char *error = SDL_GetError();
  return error != nullptr && *error != '\0' ? error : "no display";
}

std::unique_ptr<Backend> CreateSdlBackend(const DesktopFacts *known) {
  const char *display = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return nullptr;
  }
  auto backend = std::make_unique<SdlBackend>();
  if (!backend->Start(known)) return nullptr;
  return backend;
}

}  // namespace host
