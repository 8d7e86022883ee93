// The test API of the window system.
#include "testing.h"

#include "display/backend.h"
#include "display/display.h"
#include "host_win.h"
#include "internal/wm.h"
#include "wm/state.h"

namespace host {
namespace testing {

namespace {

// Value-initialized, so the fields a caller does not fill in are zero.
BackendEvent Event(BackendEvent::Kind kind) {
  BackendEvent e{};
  e.kind = kind;
  return e;
}

// Lock held. A queue is busy while it has unread messages, a visible window still to be painted,
// or a message being processed.
bool QueueIdle(Wm &wm, Queue &q) {
  if (!q.posted.empty() || !q.sent.empty()) return false;
  for (HWND h : q.windows) {
    auto w = wm.Find(h);
    if (w && w->invalid && wm.IsVisible(*w)) return false;
    if (w && w->resizing) return false;  // its full paint is still to come
  }
  // A thread blocked waiting counts as idle even inside a window procedure: a nested message loop
  // waits with procDepth at 1 and would otherwise look busy for as long as it runs.
  if (q.blocked > 0) return true;
  return !q.inFlight && q.procDepth == 0;
}

bool AllIdle(Wm &wm) {
  for (auto &q : wm.allQueues)
    if (!QueueIdle(wm, *q)) return false;
  return true;
}

// Shifts a point given from hwnd's lower-left corner to the top-level window's. With the frame at
// (100, 50) and a child at (130, 90) on the desktop, (5, 5) in the child becomes (35, 45). Call it
// with the lock released: TopLevelOf and DesktopRect take it.
void Route(HWND hwnd, BackendEvent e, uint32_t timeMs) {
  HWND top = TopLevelOf(hwnd);
  // A handle outside any top-level window's tree drops the event silently.
  if (!top) return;
  RECTL topRect, rect;
  if (hwnd != top && DesktopRect(top, &topRect) && DesktopRect(hwnd, &rect)) {
    e.x += rect.xLeft - topRect.xLeft;
    e.y += rect.yBottom - topRect.yBottom;
  }
  // A time of 0 stands for the current one.
  RouteEvent(top, e, timeMs ? timeMs : NowMs());
}

// The top-level window that keys go to: the one holding the focus, else the active one, else the
// uppermost on the desktop. Zero when there is none, and the callers then drop the key.
HWND KeyTarget() {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  HWND h = wm.focus ? wm.focus : wm.active;
  if (!h && !wm.desktopChildren.empty()) h = wm.desktopChildren.back();
  return wm.TopLevel(h);
}

void Key(BackendEvent::Kind kind, int vk, uint32_t character, uint32_t kc) {
  BackendEvent e = Event(kind);
  e.key = vk;
  e.character = character;
  e.mods = kc;
  if (HWND top = KeyTarget()) RouteEvent(top, e, NowMs());
}

}  // namespace

// Works by polling: a notification of idleCv merely shortens a wait. A timeout of 0 or less
// returns false without looking at the queues.
bool WaitIdle(int timeoutMs) {
  Wm &wm = Wm::Get();
  std::unique_lock<std::mutex> lock(wm.mutex);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Idle twice in a row, a moment apart, so that a thread between two steps is not missed.
  int idleRounds = 0;
  while (Clock::now() < deadline) {
    if (AllIdle(wm)) {
      if (++idleRounds >= 2) return true;
      // The wait releases the mutex, so the owner threads can go on between the two looks.
      wm.idleCv.wait_for(lock, std::chrono::milliseconds(2));
    } else {
      // Busy again, so the two idle rounds must start over.
      idleRounds = 0;
      wm.idleCv.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  return false;
}

void KeyDown(int vk, uint32_t character, uint32_t kc) { Key(BackendEvent::KeyDown, vk, character, kc); }
void KeyUp(int vk, uint32_t kc) { Key(BackendEvent::KeyUp, vk, 0, kc); }
void PressKey(int vk, uint32_t character, uint32_t kc) {
  KeyDown(vk, character, kc);
  KeyUp(vk, kc);
}

void TypeChar(uint32_t character) {
  BackendEvent e = Event(BackendEvent::Text);
  // Travels as UTF-8 text in a single event, with no key down or up around it.
  e.text = Utf8Of(character);
  if (HWND top = KeyTarget()) RouteEvent(top, e, NowMs());
}

void MouseMove(HWND hwnd, int x, int y) {
  BackendEvent e = Event(BackendEvent::MouseMove);
  e.x = x, e.y = y;
  Route(hwnd, e, 0);
}

// The event reports one click whatever the timing. timeMs is the time the router is given, while
// displayTimeMs goes inside the event as the display's own stamp.
void MouseButton(HWND hwnd, int button, bool down, int x, int y, uint32_t timeMs,
                 uint32_t displayTimeMs) {
  BackendEvent e = Event(down ? BackendEvent::ButtonDown : BackendEvent::ButtonUp);
  e.x = x, e.y = y, e.button = button, e.clicks = 1, e.timestamp = displayTimeMs;
  Route(hwnd, e, timeMs);
}

// Press and release carry the same time, unless timeMs is 0: then each reads the clock for itself.
void Click(HWND hwnd, int button, int x, int y, uint32_t timeMs) {
  MouseButton(hwnd, button, true, x, y, timeMs);
  MouseButton(hwnd, button, false, x, y, timeMs);
}

void RequestClose(HWND top) { Route(top, Event(BackendEvent::CloseRequest), 0); }

void ReportMoved(HWND top, const RECTL &desktopRect) {
  BackendEvent e = Event(BackendEvent::Moved);
  e.rect = desktopRect;
  Route(top, e, 0);
}

void DropFile(HWND top, const std::string &posixPath) {
  BackendEvent e = Event(BackendEvent::DropFile);
  e.text = posixPath;
  Route(top, e, 0);
}

void ReportFocus(HWND top, bool gained) {
  Route(top, Event(gained ? BackendEvent::FocusGained : BackendEvent::FocusLost), 0);
}

std::vector<HWND> TopLevelWindows() {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  // A copy, bottom to top; a window in it may be gone by the time the caller uses the handle.
  return wm.desktopChildren;
}

std::vector<HWND> FindTopLevelWindows(const std::string &text) {
  std::vector<HWND> found;
  // Walks the copied list without the lock, because WindowText takes it for each window.
  for (HWND h : TopLevelWindows())
    if (host::WindowText(h) == text) found.push_back(h);
  return found;
}

HWND FindTopLevelWindow(const std::string &text) {
  std::vector<HWND> found = FindTopLevelWindows(text);
  // The list runs bottom to top, so among equal titles the lowest window is returned.
  return found.empty() ? NULLHANDLE : found.front();
}

std::string WindowText(HWND hwnd) { return host::WindowText(hwnd); }

// Rows are returned bottom first, as the surface stores them. Places of the window that lie
// outside the surface stay 0.
bool ReadPixels(HWND hwnd, std::vector<uint32_t> *pixels, int *width, int *height) {
  DrawTarget t;
  if (!QueryDrawTarget(hwnd, &t) || !pixels) return false;
  int w = t.bounds.xRight - t.bounds.xLeft, h = t.bounds.yTop - t.bounds.yBottom;
  // A negative extent counts as 0, which keeps the size_t product from wrapping to a huge size.
  pixels->assign(size_t(std::max(w, 0)) * std::max(h, 0), 0);
  std::lock_guard<std::mutex> lock(t.surface->mutex);
  // Run under the surface's lock before its pixels are read, as MakeSurface does before it copies
  // them.
  t.surface->DrawFills();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = t.bounds.xLeft + x, sy = t.bounds.yBottom + y;
      if (sx >= 0 && sy >= 0 && sx < t.surface->width && sy < t.surface->height)
        (*pixels)[size_t(y) * w + x] = t.surface->pixels[size_t(sy) * t.surface->width + sx];
    }
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

// 0xFFFFFFFF stands for no pixel: no draw target, or a point outside the window or past the
// surface's right or top edge.
uint32_t PixelAt(HWND hwnd, int x, int y) {
  DrawTarget t;
  if (!QueryDrawTarget(hwnd, &t)) return 0xFFFFFFFF;
  int sx = t.bounds.xLeft + x, sy = t.bounds.yBottom + y;
  if (x < 0 || y < 0 || sx >= t.bounds.xRight || sy >= t.bounds.yTop) return 0xFFFFFFFF;
  std::lock_guard<std::mutex> lock(t.surface->mutex);
  if (sx >= t.surface->width || sy >= t.surface->height) return 0xFFFFFFFF;
  t.surface->DrawFills();
  return t.surface->pixels[size_t(sy) * t.surface->width + sx];
}

int AlarmCount() {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  return wm.alarms;
}

long CurrentPointer() {
  HPOINTER p = WinQueryPointer(HWND_DESKTOP);
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto shape = wm.pointers.Get(p);
  // 0 when the handle names no entry in the pointer table.
  return shape ? shape->sys : 0;
}

std::vector<std::string> SwitchTitles() {
  std::vector<std::pair<uint32_t, std::string>> entries;
  Wm::Get().switches.ForEach([&](uint32_t h, const std::shared_ptr<SwitchEntry> &e) {
    // Copies the title while the table is being walked, so the result does not depend on the entry
    // living on.
    entries.emplace_back(h, e->data.szSwtitle);
  });
  std::vector<std::string> titles;
  for (auto &e : entries) titles.push_back(e.second);
  return titles;
}

std::string DisplayName() { return Display::Get().BackendName(); }

}  // namespace testing
}  // namespace host
