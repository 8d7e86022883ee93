// The real desktop: every top-level window is a borderless SDL2 window whose decorations the
// window system draws itself. Only the display thread calls in here (Wake() excepted).
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/backend.h"
#include "display/sdl_hit_test.h"
#include "display/sdl_keys.h"
#include "display/sdl_renderers.h"
#include "display/sdl_x11.h"

namespace host {
namespace {

constexpr uint32_t kBackgroundColor = kSystemWindowColor;

struct SdlWindow {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;  // the last presented frame, kept for exposes
  int textureWidth = 0;
  int textureHeight = 0;
  RECTL rect{};      // last rectangle set or reported, desktop coordinates
  RECTL moveArea{};  // window coordinates
  int sizingBorder = 0;
  bool visible = false;
  bool popup = false;    // pull-down or pop-up menu: override-redirect, never keeps the focus
  bool gpuFlip = false;  // GL renderers flip while drawing; the software one flips on upload
};

SDL_HitTestResult HitTest(SDL_Window *window, const SDL_Point *point, void *data);

class SdlBackend final : public Backend {
 public:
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
    // Without a sound card the later drivers fail noisily; the dummy one keeps the alarm silent.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio,alsa,dummy",
                            SDL_HINT_DEFAULT);
    // Only a desktop: SDL would otherwise settle quietly for the offscreen driver, or take over
    // the console's graphics device.
    const char *display = std::getenv("DISPLAY");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER,
                            display != nullptr && *display != '\0' ? "x11" : "wayland",
                            SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    started_ = true;
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
      return false;
    }
    x11_ = std::strcmp(driver, "x11") == 0;
    if (known != nullptr) {
      desktop_ = known->size;
      hasWindowManager_ = known->windowManager;
    } else {
      hasWindowManager_ = x11_ ? X11WindowManagerRunning() : true;
    }
    wakeEvent_ = SDL_RegisterEvents(1);
    if (wakeEvent_ == static_cast<Uint32>(-1)) return false;
    renderers_ = RendererPreference();
    // Files dropped on a window (XDND) are delivered; dragged text is not taken.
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
  }

  const char *Name() const override { return "sdl"; }

  SIZEL DesktopSize() override {
    if (desktop_.cx > 0 && desktop_.cy > 0) return desktop_;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return SIZEL{1280, 1024};
    return SIZEL{mode.w, mode.h};
  }

  BackendWindow CreateWindow(const RECTL &rect, bool topMostPopup) override {
    int x, y, w, h;
    ToSdl(rect, &x, &y, &w, &h);
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    // Pull-downs are override-redirect windows no window manager places or decorates.
    flags |= topMostPopup ? SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR
                          : SDL_WINDOW_RESIZABLE;
    SdlWindow win;
    win.window = SDL_CreateWindow("", x, y, w, h, flags);
    if (win.window == nullptr) return 0;
    win.renderer = CreateRenderer(win.window);
    if (win.renderer == nullptr) {
      SDL_DestroyWindow(win.window);
      return 0;
    }
    SDL_RendererInfo info;
    win.gpuFlip = SDL_GetRendererInfo(win.renderer, &info) == 0 &&
                  std::strcmp(info.name, "software") != 0;
    win.rect = rect;
    win.popup = topMostPopup;
    BackendWindow id = SDL_GetWindowID(win.window);
    if (hasWindowManager_ && !topMostPopup) SDL_SetWindowHitTest(win.window, HitTest, this);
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
    SdlWindow *win = Find(window);
    if (win == nullptr) return;
    int x, y, w, h;
    ToSdl(rect, &x, &y, &w, &h);
    win->rect = rect;
    SDL_SetWindowPosition(win->window, x, y);
    SDL_SetWindowSize(win->window, w, h);
  }

  void Show(BackendWindow window, bool visible) override {
    SdlWindow *win = Find(window);
    if (win == nullptr || win->visible == visible) return;
    win->visible = visible;
    if (visible) {
      SDL_ShowWindow(win->window);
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

  // Without a window manager these change nothing on screen; the window system keeps the state.
  void Minimize(BackendWindow window) override {
    if (SdlWindow *win = Find(window)) SDL_MinimizeWindow(win->window);
  }
  void Maximize(BackendWindow window) override {
    if (SdlWindow *win = Find(window)) SDL_MaximizeWindow(win->window);
  }
  void Restore(BackendWindow window) override {
    if (SdlWindow *win = Find(window)) SDL_RestoreWindow(win->window);
  }

  void Focus(BackendWindow window) override {
    SdlWindow *win = Find(window);
    if (win == nullptr || !win->visible) return;
    SDL_RaiseWindow(win->window);
    GiveFocus(window, *win);
  }

  // Without a window manager the X focus reverts to nothing when a focused override-redirect
  // pull-down goes away, and every later key would be lost: keep it on the last window that had it.
  static bool HoldsFocus(const SdlWindow &win) {
    SDL_Window *focus = SDL_GetKeyboardFocus();
    return focus == nullptr || focus == win.window;
  }
  void GiveFocus(BackendWindow id, SdlWindow &win) {
    SDL_SetWindowInputFocus(win.window);
    if (!win.popup) focusWindow_ = id;
  }
  void RestoreFocus() {
    if (hasWindowManager_ || focusWindow_ == 0) return;
    SdlWindow *win = Find(focusWindow_);
    if (win != nullptr && win->visible) SDL_SetWindowInputFocus(win->window);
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
    }
  }

  void Present(BackendWindow window, Surface &surface) override {
    SdlWindow *win = Find(window);
    if (win == nullptr) return;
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
    SDL_Event event;
    int got = timeoutMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeoutMs);
    while (got) {
      Translate(event, sink);
      got = SDL_PollEvent(&event);
    }
  }

  void Wake() override {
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

  RECTL FromSdl(SDL_Window *window) {
    int x, y, w, h;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    LONG top = DesktopSize().cy - y;
    return RECTL{x, top - h, x + w, top};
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
  void PresentCached(SdlWindow &win) {
    if (!win.visible) return;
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

  void Translate(const SDL_Event &event, const std::function<void(const BackendEvent &)> &sink) {
    if (event.type == wakeEvent_) return;
    BackendEvent out{};
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        out.kind = event.type == SDL_KEYDOWN ? BackendEvent::KeyDown : BackendEvent::KeyUp;
        out.window = event.key.windowID;
        out.key = VirtualKeyFromSdl(event.key.keysym.sym);
        out.scancode = event.key.keysym.scancode;
        out.mods = KeyFlagsFromSdl(event.key.keysym.mod);
        out.repeat = event.key.repeat != 0;
        if (event.type == SDL_KEYDOWN) {
          out.character = CharacterFromSdl(event.key.keysym.sym, event.key.keysym.mod);
        }
        break;
      }
      case SDL_TEXTINPUT:
        // Alt+l also arrives as the text "l", which would type into whatever has the focus.
        if (SDL_GetModState() & (KMOD_ALT | KMOD_CTRL)) return;
        out.kind = BackendEvent::Text;
        out.window = event.text.windowID;
        out.text = event.text.text;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (event.button.which == SDL_TOUCH_MOUSEID) return;
        int button = event.button.button == SDL_BUTTON_LEFT    ? 1
                     : event.button.button == SDL_BUTTON_RIGHT ? 2
                     : event.button.button == SDL_BUTTON_MIDDLE ? 3
                                                                 : 0;
        if (button == 0) return;
        SDL_Window *window = SDL_GetWindowFromID(event.button.windowID);
        if (window == nullptr) return;
        out.kind = event.type == SDL_MOUSEBUTTONDOWN ? BackendEvent::ButtonDown : BackendEvent::ButtonUp;
        out.window = event.button.windowID;
        out.button = button;
        out.clicks = event.button.clicks;
        out.x = event.button.x;
        out.y = FlipY(window, event.button.y);
        out.mods = KeyFlagsFromSdl(static_cast<uint16_t>(SDL_GetModState()));
        // Nothing else moves the focus where no window manager runs.
        if (out.kind == BackendEvent::ButtonDown && !hasWindowManager_) {
          SdlWindow *win = Find(out.window);
          if (win != nullptr && !win->popup) GiveFocus(out.window, *win);
        }
        break;
      }
      case SDL_MOUSEMOTION: {
        if (event.motion.which == SDL_TOUCH_MOUSEID) return;
        SDL_Window *window = SDL_GetWindowFromID(event.motion.windowID);
        if (window == nullptr) return;
        out.kind = BackendEvent::MouseMove;
        out.window = event.motion.windowID;
        out.x = event.motion.x;
        out.y = FlipY(window, event.motion.y);
        out.mods = KeyFlagsFromSdl(static_cast<uint16_t>(SDL_GetModState()));
        break;
      }
      case SDL_MOUSEWHEEL: {
        int y = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (y == 0) return;
        out.kind = BackendEvent::Wheel;
        out.window = event.wheel.windowID;
        out.y = y > 0 ? 1 : -1;
        break;
      }
      case SDL_WINDOWEVENT:
        if (!TranslateWindowEvent(event.window, &out)) return;
        break;
      case SDL_DROPFILE: {
        // An XDND drop; the name SDL hands over is ours to free.
        std::unique_ptr<char, decltype(&SDL_free)> file(event.drop.file, SDL_free);
        if (file == nullptr) return;
        out.kind = BackendEvent::DropFile;
        out.window = event.drop.windowID;
        out.text = file.get();
        break;
      }
      case SDL_RENDER_DEVICE_RESET:
        // The textures went with the device: drop them and have every window presented again.
        for (auto &entry : windows_) {
          entry.second.texture = nullptr;
          entry.second.textureWidth = entry.second.textureHeight = 0;
          BackendEvent exposed{};
          exposed.kind = BackendEvent::Exposed;
          exposed.window = entry.first;
          sink(exposed);
        }
        return;
      default:
        return;
    }
    if (Find(out.window) == nullptr) return;
    sink(out);
  }

  bool TranslateWindowEvent(const SDL_WindowEvent &event, BackendEvent *out) {
    SdlWindow *win = Find(event.windowID);
    if (win == nullptr) return false;
    out->window = event.windowID;
    switch (event.event) {
      case SDL_WINDOWEVENT_CLOSE: out->kind = BackendEvent::CloseRequest; return true;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        // A focus the window has already lost again (handed back after a pull-down while a
        // newer window took it) must not activate and raise it over that newer window.
        if (SDL_GetKeyboardFocus() != win->window) return false;
        out->kind = BackendEvent::FocusGained;
        return true;
      case SDL_WINDOWEVENT_FOCUS_LOST: out->kind = BackendEvent::FocusLost; return true;
      case SDL_WINDOWEVENT_MINIMIZED: out->kind = BackendEvent::Minimized; return true;
      case SDL_WINDOWEVENT_MAXIMIZED: out->kind = BackendEvent::Maximized; return true;
      case SDL_WINDOWEVENT_RESTORED: out->kind = BackendEvent::Restored; return true;
      case SDL_WINDOWEVENT_EXPOSED:
        // The kept frame answers an expose; only a window never presented asks the owner.
        if (win->texture != nullptr) {
          PresentCached(*win);
          return false;
        }
        out->kind = BackendEvent::Exposed;
        return true;
      case SDL_WINDOWEVENT_MOVED:
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // Our own SetRect comes back as these; report only what the window manager changed.
        RECTL rect = FromSdl(win->window);
        bool sized = rect.xRight - rect.xLeft != win->rect.xRight - win->rect.xLeft ||
                     rect.yTop - rect.yBottom != win->rect.yTop - win->rect.yBottom;
        bool moved = rect.xLeft != win->rect.xLeft || rect.yTop != win->rect.yTop;
        if (!sized && !moved) return false;
        win->rect = rect;
        out->kind = sized ? BackendEvent::Resized : BackendEvent::Moved;
        out->rect = rect;
        return true;
      }
      default:
        return false;
    }
  }

  bool started_ = false;
  bool x11_ = false;
  SIZEL desktop_{0, 0};  // the size the window system was given before SDL started, if any
  bool hasWindowManager_ = false;
  Uint32 wakeEvent_ = 0;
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
