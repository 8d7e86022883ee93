// The window manager's state and its window tree: the instance, each thread's own part, and the
// helpers that walk the tree (called with Wm::mutex held).
#include "wm/state.h"

namespace host {

Wm &Wm::Get() {
  static Wm *wm = new Wm;  // outlives every thread that may still call in at exit
  return *wm;
}

ThreadState &Current() {
  thread_local ThreadState state;
  return state;
}

uint32_t NowMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

// ---- Tree helpers (lock held) ----------------------------------------------------------------

std::vector<HWND> *Wm::ChildList(HWND parent) {
  if (parent == HWND_DESKTOP) return &desktopChildren;
  if (parent == HWND_OBJECT) return &objectChildren;
  auto w = Find(parent);
  return w ? &w->children : nullptr;
}

bool Wm::IsVisible(const Window &w) {
  const Window *cur = &w;
  for (;;) {
    if (!(cur->style & WS_VISIBLE) || cur->destroying) return false;
    if (cur->parent == HWND_DESKTOP) return true;
    auto p = Find(cur->parent);
    if (!p) return false;
    cur = p.get();
  }
}

bool Wm::IsEnabled(const Window &w) {
  const Window *cur = &w;
  for (;;) {
    if ((cur->style & WS_DISABLED) || cur->modalDisable > 0) return false;
    auto p = Find(cur->parent);
    if (!p) return true;
    cur = p.get();
  }
}

HWND Wm::TopLevel(HWND hwnd) {
  for (HWND h = hwnd; IsRealWindow(h);) {
    auto w = Find(h);
    if (!w) return 0;
    if (w->parent == HWND_DESKTOP) return h;
    h = w->parent;
  }
  return 0;
}

bool Wm::IsDescendant(HWND hwnd, HWND ancestor) {
  for (HWND h = hwnd; IsRealWindow(h);) {
    if (h == ancestor) return true;
    auto w = Find(h);
    if (!w) return false;
    h = w->parent;
  }
  return false;
}

// The sum of the positions from w up through its ancestors; the top-level window's own only
// withTop.
POINTL Wm::Origin(const Window &w, bool withTop) {
  POINTL p{0, 0};
  const Window *cur = &w;
  for (;;) {
    if (!withTop && cur->parent == HWND_DESKTOP) break;
    p.x += cur->x;
    p.y += cur->y;
    auto parent = Find(cur->parent);
    if (!parent) break;
    cur = parent.get();
  }
  return p;
}

POINTL Wm::OriginInTop(const Window &w) { return Origin(w, false); }

POINTL Wm::OriginOnDesktop(const Window &w) { return Origin(w, true); }

void Wm::InvalidateLocked(Window &w, const RECTL &rect, bool includeChildren) {
  if (!IsVisible(w)) return;
  RECTL r = Intersect(rect, RECTL{0, 0, w.cx, w.cy});
  if (RectEmpty(r)) return;
  w.update = w.invalid ? Union(w.update, r) : r;
  w.invalid = true;
  NotifyQueue(w.queue.get());
  if (!includeChildren && (w.style & WS_CLIPCHILDREN)) return;
  for (HWND h : w.children) {
    auto c = Find(h);
    if (!c) continue;
    InvalidateLocked(*c, Offset(r, -c->x, -c->y), includeChildren);
  }
}

}  // namespace host
