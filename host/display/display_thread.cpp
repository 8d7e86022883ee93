// The display thread: owns the backend, runs the work other threads hand it in order, routes
// the backend's events to the window system and presents changed surfaces.
#include "display/display.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "display/sdl_module.h"
#include "internal/services.h"
#include "wm/state.h"

namespace host {

namespace {
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
constexpr auto kExposeInterval = std::chrono::milliseconds(66);

SIZEL ParseSize(const std::string &text) {
  int w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384)
    return SIZEL{w, h};
  return SIZEL{1280, 1024};
}

// SDL's input-method support asks for the session bus as it starts. Where none is named or at
// its usual place, the D-Bus library would fork a helper to launch one from this threaded
// process and wait for it: seconds under load, and for ever where the child hangs on a lock
// another thread held at the fork (the allocator's, under the address sanitizer). A session
// without a bus gets none from the viewer.
void NoSessionBusLaunch() {
  const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return;
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (runtime != nullptr && *runtime == '/' && stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
      S_ISSOCK(info.st_mode))
    return;  // found there without a launch
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}
}  // namespace

struct Display::Impl {
  using Command = std::function<void(Impl &)>;

  struct Win {
    BackendWindow bw = 0;
    std::shared_ptr<Surface> surface;
    Clock::time_point lastPresent{};
    // A show waits for the end of the batch of work it came in: a window shown and hidden
    // again at once (the start-up's placement calls) never reaches the screen, and the screen
    // gets the final state with the show.
    bool showPending = false;
    bool focusPending = false;
  };

  std::mutex mutex;
  std::condition_variable readyCv;
  std::condition_variable presentedCv;  // a surface's presentsDone went up
  std::thread thread;
  // sized: the desktop size and window-manager presence are known; ready: the backend is up.
  bool running = false, sized = false, ready = false, stopping = false;
  std::deque<Command> commands;
  std::set<const Surface *> urgent, dirty;
  // Windows the screen exposed: shown again at most every kExposeInterval, for a window being
  // resized is exposed at every step and each size it is shown at costs the server a new image.
  std::set<const Surface *> exposed;
  SIZEL desktop{1280, 1024};
  bool hasWm = false;
  bool paletteScreen = false;
  std::string name = "headless";
  Backend *backend = nullptr;  // set while the thread runs; only Wake() is called from outside

  // Display-thread state.
  std::unique_ptr<Backend> owned;
  std::map<HWND, Win> wins;
  std::map<BackendWindow, HWND> byBackend;
  std::vector<HWND> pendingShows;

  void FlushShows() {
    std::vector<HWND> shows;
    shows.swap(pendingShows);
    for (HWND hwnd : shows) {
      Win *w = Lookup(hwnd);
      if (!w || !w->showPending) continue;
      w->showPending = false;
      PresentWin(*w);  // shown with its current contents, not a blank
      owned->Show(w->bw, true);
      if (w->focusPending) owned->Focus(w->bw);
      w->focusPending = false;
    }
  }

  bool Post(Command c) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return false;
    commands.push_back(std::move(c));
    if (backend) backend->Wake();
    return true;
  }

  Win *Lookup(HWND hwnd) {
    auto it = wins.find(hwnd);
    return it == wins.end() ? nullptr : &it->second;
  }

  void PresentWin(Win &w) {
    if (!w.surface) return;
    uint64_t asked;
    {
      std::lock_guard<std::mutex> lock(mutex);
      asked = w.surface->presentsAsked;
    }
    {
      std::lock_guard<std::mutex> lock(w.surface->mutex);
      w.surface->DrawFills();
    }
    owned->Present(w.bw, *w.surface);
    w.lastPresent = Clock::now();
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (w.surface->presentsDone < asked) w.surface->presentsDone = asked;
    }
    presentedCv.notify_all();
  }

  void PublishDesktop(SIZEL size, bool windowManager, bool palette = false) {
    std::lock_guard<std::mutex> lock(mutex);
    desktop = size;
    hasWm = windowManager;
    paletteScreen = palette;
    sized = true;
    readyCv.notify_all();
  }

  // Without a screen the program would run on unseen, its messages going nowhere: only a
  // headless display asked for runs without one.
  // xAnswered: an X server answered the desktop query (the failure is then SDL's).
  [[noreturn]] static void NoDisplay(const std::string &failure, bool xAnswered) {
    const char *x = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    std::string which, reason;
    if (x != nullptr && *x != '\0') {
      which = std::string(" \"") + x + "\"";
      reason = xAnswered && !failure.empty() ? failure : "no X server answers";
    } else if (wayland != nullptr && *wayland != '\0') {
      reason = "no X server in this Wayland session (DISPLAY is " +
               std::string(x == nullptr ? "not set" : "empty") + ")";
      if (!failure.empty()) reason += ": " + failure;
    } else {
      reason = x == nullptr ? "DISPLAY is not set" : "DISPLAY is empty";
    }
    reason += " (VIMORA_DISPLAY=headless runs without a screen)";
    Trace("display", "no desktop display: " + reason);
    std::fprintf(stderr, "vimora: cannot open display%s: %s\n", which.c_str(), reason.c_str());
    std::fflush(stderr);
    // Nothing has reached a screen or a file yet; the other threads wait on a display that
    // will never answer.
    std::_Exit(2);
  }

  void Run() {
    std::string choice = Setting("DISPLAY");
    bool early = false;
    DesktopFacts facts;
    std::string failure;
    const SdlDisplayModule *sdl = choice != "headless" ? LoadSdlDisplay(&failure) : nullptr;
    if (sdl != nullptr) {
      // The window system can create and place its first windows (whose commands wait here in
      // order) while SDL spends tens of milliseconds starting.
      bool answered = sdl->queryDesktop(&facts);
      const char *x = std::getenv("DISPLAY");
      for (int retry = 0; !answered && x != nullptr && *x != '\0' && retry < 5; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answered = sdl->queryDesktop(&facts);
      }
      if (answered) {
        PublishDesktop(facts.size, facts.windowManager, facts.palette);
        early = true;
      }
      owned = sdl->create(early ? &facts : nullptr);
      // The server answered a moment ago: a connection refused now is a busy server's, not a
      // missing desktop (seen under load: SDL's "x11 not available"). Falling back to the
      // headless display would leave the program running with no window at all.
      for (int retry = 0; early && !owned && retry < 20; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        owned = sdl->create(&facts);
      }
      if (!owned) failure = sdl->failure();
    }
    if (!owned && choice != "headless") NoDisplay(failure, early);
    if (!owned) {
      // A desktop already handed out stays the one the window system works with.
      SIZEL size = early ? facts.size : ParseSize(Setting("DESKTOP_SIZE"));
      owned = CreateHeadlessBackend(size.cx, size.cy);
    }
    if (!early) PublishDesktop(owned->DesktopSize(), owned->HasWindowManager());
    {
      std::lock_guard<std::mutex> lock(mutex);
      backend = owned.get();
      if (early) hasWm = owned->HasWindowManager();  // false again if SDL gave way to headless
      name = owned->Name();
      ready = true;
      readyCv.notify_all();
    }
    auto sink = [this](const BackendEvent &e) { OnEvent(e); };
    for (;;) {
      std::deque<Command> work;
      std::set<const Surface *> now, later, uncovered;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) break;
        work.swap(commands);
        now.swap(urgent);
        later.swap(dirty);
        uncovered.swap(exposed);
      }
      for (Command &c : work) c(*this);
      FlushShows();
      int timeout = -1;  // nothing to present: sleep until there is work
      Clock::time_point t = Clock::now();
      for (auto &entry : wins) {
        Win &w = entry.second;
        const Surface *s = w.surface.get();
        if (!s) continue;
        const bool changed = later.count(s) != 0, exposedOnly = !changed && uncovered.count(s) != 0;
        const auto interval = exposedOnly ? kExposeInterval : kFrameInterval;
        if (now.count(s) || ((changed || exposedOnly) && t - w.lastPresent >= interval)) {
          PresentWin(w);
        } else if (changed || exposedOnly) {
          auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(interval - (t - w.lastPresent));
          int ms = std::max<int>(1, int(wait.count()));
          timeout = timeout < 0 ? ms : std::min(timeout, ms);
          std::lock_guard<std::mutex> lock(mutex);
          (changed ? dirty : exposed).insert(s);
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!commands.empty() || !urgent.empty() || stopping) timeout = 0;
      }
      owned->Pump(timeout, sink);
    }
    for (auto &entry : wins) owned->DestroyWindow(entry.second.bw);
    wins.clear();
    byBackend.clear();
    {
      std::lock_guard<std::mutex> lock(mutex);
      backend = nullptr;
    }
    owned.reset();
  }

  void OnEvent(const BackendEvent &e) {
    auto it = byBackend.find(e.window);
    if (it == byBackend.end()) {
      // Keys belong to the focus window whatever the screen thinks has the focus; the router
      // drops everything else for a window it does not know.
      RouteEvent(NULLHANDLE, e, NowMs());
      return;
    }
    if (e.kind == BackendEvent::Exposed) {
      if (Win *w = Lookup(it->second); w && w->surface) {
        std::lock_guard<std::mutex> lock(mutex);
        exposed.insert(w->surface.get());
      }
      return;
    }
    RouteEvent(it->second, e, NowMs());
  }
};

Display &Display::Get() {
  static Display *display = [] {  // lives as long as the process
    Display *d = new Display;
    d->impl_ = new Impl;
    return d;
  }();
  return *display;
}

void Display::Start() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->running) return;
  // The character type stays the program's: under a UTF-8 one the X title property turns
  // UTF8_STRING and tools that read the plain title no longer find ASCII titles; the extended
  // title property carries UTF-8 either way.
  impl_->running = true;
  impl_->sized = false;
  impl_->ready = false;
  impl_->stopping = false;
  impl_->commands.clear();
  impl_->urgent.clear();
  impl_->dirty.clear();
  impl_->exposed.clear();
  // Before the display thread exists, which reads the environment as SDL starts.
  if (Setting("DISPLAY") != "headless") NoSessionBusLaunch();
  impl_->thread = std::thread([this] { impl_->Run(); });
}

void Display::Stop() {
  if (!impl_) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->running) return;
    impl_->stopping = true;
    if (impl_->backend) impl_->backend->Wake();
  }
  impl_->thread.join();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->running = false;
  impl_->commands.clear();
}

const char *Display::BackendName() {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  impl_->readyCv.wait(lock, [&] { return !impl_->running || impl_->ready; });
  return impl_->name.c_str();
}

SIZEL Display::DesktopSize() {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  impl_->readyCv.wait(lock, [&] { return !impl_->running || impl_->sized; });
  return impl_->desktop;
}

bool Display::PaletteScreen() {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  impl_->readyCv.wait(lock, [&] { return !impl_->running || impl_->sized; });
  return impl_->paletteScreen;
}

bool Display::HasWindowManager() {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  impl_->readyCv.wait(lock, [&] { return !impl_->running || impl_->sized; });
  return impl_->hasWm;
}

void Display::CreateWindow(HWND hwnd, const RECTL &rect, bool popup, std::shared_ptr<Surface> surface,
                           HWND owner) {
  impl_->Post([=](Impl &d) {
    Impl::Win w;
    Impl::Win *ownerWin = owner ? d.Lookup(owner) : nullptr;
    w.bw = d.owned->CreateWindow(rect, popup, ownerWin ? ownerWin->bw : 0);
    w.surface = surface;
    d.wins[hwnd] = w;
    d.byBackend[w.bw] = hwnd;
  });
}

void Display::DestroyWindow(HWND hwnd) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) {
      d.owned->DestroyWindow(w->bw);
      d.byBackend.erase(w->bw);
      d.wins.erase(hwnd);
    }
  });
}

void Display::SetRect(HWND hwnd, const RECTL &rect, std::shared_ptr<Surface> surface, bool place) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) {
      w->surface = surface;
      if (place) d.owned->SetRect(w->bw, rect);
    }
  });
}

void Display::Adopt(HWND hwnd, const RECTL &rect, std::shared_ptr<Surface> surface) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) {
      w->surface = surface;
      d.owned->Adopt(w->bw, rect);
    }
  });
}

#define DISPLAY_FORWARD(method, call)                          \
  void Display::method(HWND hwnd) {                            \
    impl_->Post([=](Impl &d) {                                 \
      if (Impl::Win *w = d.Lookup(hwnd)) d.owned->call(w->bw); \
    });                                                        \
  }
DISPLAY_FORWARD(Maximize, Maximize)
DISPLAY_FORWARD(Restore, Restore)
#undef DISPLAY_FORWARD

void Display::Minimize(HWND hwnd, const RECTL &iconRect) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) d.owned->Minimize(w->bw, iconRect);
  });
}

void Display::Show(HWND hwnd, bool visible) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) {
      if (visible) {
        if (!w->showPending) d.pendingShows.push_back(hwnd);
        w->showPending = true;
        return;
      }
      w->showPending = w->focusPending = false;
      d.owned->Show(w->bw, false);
    }
  });
}

void Display::BeginMove(HWND hwnd, Backend::MoveKind kind, const POINTL *pressedAt) {
  bool pressed = pressedAt != nullptr;
  POINTL at = pressed ? *pressedAt : POINTL{0, 0};
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) d.owned->BeginMove(w->bw, kind, pressed ? &at : nullptr);
  });
}

void Display::Focus(HWND hwnd) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) {
      if (w->showPending)
        w->focusPending = true;
      else
        d.owned->Focus(w->bw);
    }
  });
}

void Display::SetTitle(HWND hwnd, const std::string &utf8) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) d.owned->SetTitle(w->bw, utf8);
  });
}

void Display::SetIcon(HWND hwnd, const IconImage &icon) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd))
      d.owned->SetIcon(w->bw, icon.width, icon.height, icon.argb.empty() ? nullptr : icon.argb.data());
  });
}

void Display::SetFrameAreas(HWND hwnd, const RECTL &moveArea, int sizingBorder) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) d.owned->SetFrameAreas(w->bw, moveArea, sizingBorder);
  });
}

void Display::SetFullScreen(HWND hwnd, bool on) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) d.owned->SetFullScreen(w->bw, on);
  });
}

void Display::CaptureMouse(bool capture) {
  impl_->Post([=](Impl &d) { d.owned->CaptureMouse(capture); });
}

void Display::SetCursor(CursorShape shape) {
  impl_->Post([=](Impl &d) { d.owned->SetCursor(shape); });
}

void Display::Alarm() {
  impl_->Post([](Impl &d) { d.owned->Alarm(); });
}

void Display::SetClipboard(const std::string &utf8) {
  impl_->Post([=](Impl &d) { d.owned->SetClipboard(utf8); });
}

std::string Display::Clipboard() {
  struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::string text;
  };
  auto answer = std::make_shared<Answer>();
  bool posted = impl_->Post([answer](Impl &d) {
    std::string text = d.owned->Clipboard();
    std::lock_guard<std::mutex> lock(answer->mutex);
    answer->text = std::move(text);
    answer->done = true;
    answer->cv.notify_all();
  });
  if (!posted) return std::string();
  std::unique_lock<std::mutex> lock(answer->mutex);
  // A display thread that stops first never runs the command.
  while (!answer->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return answer->done; })) {
    std::lock_guard<std::mutex> state(impl_->mutex);
    if (!impl_->running || impl_->stopping) return std::string();
  }
  return answer->text;
}

void Display::KeepAbove(HWND hwnd, HWND above) {
  impl_->Post([=](Impl &d) {
    Impl::Win *w = d.Lookup(hwnd), *a = d.Lookup(above);
    if (w && a) d.owned->KeepAbove(w->bw, a->bw);
  });
}

void Display::Present(Surface *surface, bool now) {
  if (!impl_) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->running) return;
  // A surface already waiting for its frame interval is in the display thread's reckoning:
  // drawing into it again needs no wake-up (a paint draws several times).
  surface->presentsAsked++;
  bool added = (now ? impl_->urgent : impl_->dirty).insert(surface).second;
  if (added && impl_->backend) impl_->backend->Wake();
}

bool Display::WaitPresented(Surface *surface, int timeoutMs) {
  if (!impl_ || !surface) return false;
  std::unique_lock<std::mutex> lock(impl_->mutex);
  uint64_t asked = surface->presentsAsked;
  auto done = [&] { return !impl_->running || surface->presentsDone >= asked; };
  return impl_->presentedCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done) &&
         impl_->running;
}

}  // namespace host
