// The display thread: owns the backend, runs the work other threads hand it in order, routes
// the backend's events to the window system and presents changed surfaces.
#include "display/display.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "display/sdl_module.h"
#include "internal/services.h"
#include "wm/state.h"

namespace host {

namespace {
constexpr auto kFrameInterval = std::chrono::milliseconds(16);

SIZEL ParseSize(const std::string &text) {
  int w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384)
    return SIZEL{w, h};
  return SIZEL{1280, 1024};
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
  std::thread thread;
  // sized: the desktop size and window-manager presence are known; ready: the backend is up.
  bool running = false, sized = false, ready = false, stopping = false;
  std::deque<Command> commands;
  std::set<const Surface *> urgent, dirty;
  SIZEL desktop{1280, 1024};
  bool hasWm = false;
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

  void Post(Command c) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return;
    commands.push_back(std::move(c));
    if (backend) backend->Wake();
  }

  Win *Lookup(HWND hwnd) {
    auto it = wins.find(hwnd);
    return it == wins.end() ? nullptr : &it->second;
  }

  void PresentWin(Win &w) {
    if (!w.surface) return;
    {
      std::lock_guard<std::mutex> lock(w.surface->mutex);
      w.surface->DrawFills();
    }
    owned->Present(w.bw, *w.surface);
    w.lastPresent = Clock::now();
  }

  void PublishDesktop(SIZEL size, bool windowManager) {
    std::lock_guard<std::mutex> lock(mutex);
    desktop = size;
    hasWm = windowManager;
    sized = true;
    readyCv.notify_all();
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
      int w = 0, h = 0;
      bool windowManager = false;
      bool answered = sdl->queryDesktop(&w, &h, &windowManager);
      const char *x = std::getenv("DISPLAY");
      for (int retry = 0; !answered && x != nullptr && *x != '\0' && retry < 5; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answered = sdl->queryDesktop(&w, &h, &windowManager);
      }
      if (answered) {
        facts.size = SIZEL{w, h};
        facts.windowManager = windowManager;
        PublishDesktop(facts.size, facts.windowManager);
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
    if (!owned && choice != "headless") Trace("display", "no desktop display: " + failure);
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
      std::set<const Surface *> now, later;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) break;
        work.swap(commands);
        now.swap(urgent);
        later.swap(dirty);
      }
      for (Command &c : work) c(*this);
      FlushShows();
      int timeout = 100;
      Clock::time_point t = Clock::now();
      for (auto &entry : wins) {
        Win &w = entry.second;
        const Surface *s = w.surface.get();
        if (!s) continue;
        if (now.count(s) || (later.count(s) && t - w.lastPresent >= kFrameInterval)) {
          PresentWin(w);
        } else if (later.count(s)) {
          auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
              kFrameInterval - (t - w.lastPresent));
          timeout = std::min<int>(timeout, std::max<int>(1, int(wait.count())));
          std::lock_guard<std::mutex> lock(mutex);
          dirty.insert(s);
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
      if (Win *w = Lookup(it->second)) PresentWin(*w);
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

void Display::BeginMove(HWND hwnd, Backend::MoveKind kind) {
  impl_->Post([=](Impl &d) {
    if (Impl::Win *w = d.Lookup(hwnd)) d.owned->BeginMove(w->bw, kind);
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

void Display::Present(Surface *surface, bool now) {
  if (!impl_) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->running) return;
  // A surface already waiting for its frame interval is in the display thread's reckoning:
  // drawing into it again needs no wake-up (a paint draws several times).
  bool added = (now ? impl_->urgent : impl_->dirty).insert(surface).second;
  if (added && impl_->backend) impl_->backend->Wake();
}

}  // namespace host
