// Invalidation, synthesised and synchronous painting, paint presentation spaces, and the
// drawing targets the graphics interface draws into.
#include <algorithm>
#include <vector>

#include "display/display.h"
#include "internal/paint.h"
#include "internal/services.h"
#include "wm/state.h"

using namespace host;

namespace host {

namespace {

// One open WinBeginPaint. `own` is true when the presentation space was acquired there rather than
// passed in, and only then does WinEndPaint release it.
struct PaintRecord {
  HPS hps;
  HWND hwnd;
  bool own;
};
// Kept per thread and so used without the lock; WinEndPaint finds only paints begun on its own
// thread. Nested paints stack up here.
thread_local std::vector<PaintRecord> paints;

// Called with the lock held.
void InvalidateAllTop(Wm &wm) {
  for (HWND h : wm.desktopChildren)
    if (auto w = wm.Find(h)) wm.InvalidateLocked(*w, RECTL{0, 0, w->cx, w->cy}, true);
}

// The first invalid visible window in hwnd's subtree, parents before children.
HWND FirstInvalid(Wm &wm, HWND hwnd) {
  auto w = wm.Find(hwnd);
  // An invisible window ends the search for its whole subtree, so invalid children below it are
  // not found.
  if (!w || !wm.IsVisible(*w)) return 0;
  if (w->invalid) return hwnd;
  for (HWND c : w->children)
    if (HWND h = FirstInvalid(wm, c)) return h;
  return 0;
}

bool AnyInvalid(Wm &wm, HWND hwnd) { return FirstInvalid(wm, hwnd) != 0; }

}  // namespace

void PaintNow(HWND hwnd) {
  Wm &wm = Wm::Get();
  // A procedure that invalidates itself while painting must not keep us here for ever.
  for (int round = 0; round < 256; ++round) {
    HWND h;
    {
      std::lock_guard<std::mutex> lock(wm.mutex);
      // Searched afresh each round, because the lock is dropped during the dispatch and the
      // procedure may destroy, hide or invalidate windows.
      h = FirstInvalid(wm, hwnd);
    }
    if (!h) return;
    QMSG m{h, WM_PAINT, nullptr, nullptr, NowMs(), {0, 0}, 0};
    WinDispatchMsg(0, &m);
  }
}

// Fills in the surface of hwnd's top-level window, with bounds and clip in that surface's
// coordinates. Fails for an invisible window or one whose top-level window has no surface.
bool QueryDrawTarget(HWND hwnd, DrawTarget *target) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(hwnd);
  if (!w || !target || !wm.IsVisible(*w)) return false;
  HWND top = wm.TopLevel(hwnd);
  auto t = wm.Find(top);
  if (!t || !t->surface) return false;
  POINTL o = wm.OriginInTop(*w);
  target->surface = t->surface;
  // A 100 by 50 window with its origin at (10, 20) gets the bounds 10, 20, 110, 70.
  target->bounds = RECTL{o.x, o.y, o.x + w->cx, o.y + w->cy};
  RECTL clip = Intersect(target->bounds, RECTL{0, 0, t->surface->width, t->surface->height});
  for (HWND p = w->parent; IsRealWindow(p);) {
    auto pw = wm.Find(p);
    // Stops at the top-level window: the surface's own rectangle has already clipped to it.
    if (!pw || pw->parent == HWND_DESKTOP) break;
    POINTL po = wm.OriginInTop(*pw);
    clip = Intersect(clip, RECTL{po.x, po.y, po.x + pw->cx, po.y + pw->cy});
    p = pw->parent;
  }
  // paintRect is relative to the window, so it is moved by the window's origin first. Between
  // begin and end, drawing stays inside the area that was invalid when the paint began.
  if (w->painting > 0) clip = Intersect(clip, Offset(w->paintRect, o.x, o.y));
  target->clip = clip;
  target->painting = w->painting > 0;
  return true;
}

void SurfaceChanged(Surface *surface) {
  if (surface) Display::Get().Present(surface, false);
}

}  // namespace host

BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  if (!hwnd || hwnd == HWND_DESKTOP) {
    InvalidateAllTop(wm);
    return TRUE;
  }
  auto w = wm.FindOrFail(hwnd);
  if (!w) return FALSE;
  RECTL r = prcl ? *prcl : RECTL{0, 0, w->cx, w->cy};
  wm.InvalidateLocked(*w, r, fIncludeChildren);
  return TRUE;
}

BOOL WinValidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
  return WithWindow(hwnd, BOOL(FALSE), [&](Wm &wm, Window &w) -> BOOL {
    std::vector<Window *> todo{&w};
    // Without a rectangle the children are validated too, if asked; with one, only hwnd itself is.
    // A partial match changes nothing: validating 0, 0, 100, 50 of an update area 0, 0, 100, 100
    // leaves all of it invalid.
    while (!todo.empty()) {
      Window *cur = todo.back();
      todo.pop_back();
      // Validation keeps a rectangle invalid unless the validated part covers it.
      if (!prcl || (prcl->xLeft <= cur->update.xLeft && prcl->yBottom <= cur->update.yBottom &&
                    prcl->xRight >= cur->update.xRight && prcl->yTop >= cur->update.yTop))
        cur->invalid = false;
      if (fIncludeChildren && !prcl)
        for (HWND c : cur->children)
          if (auto cw = wm.Find(c)) todo.push_back(cw.get());
    }
    wm.idleCv.notify_all();
    return TRUE;
  });
}

BOOL WinQueryUpdateRect(HWND hwnd, PRECTL prcl) {
  return WithWindow(hwnd, BOOL(FALSE), [&](Wm &, Window &w) -> BOOL {
    if (prcl) *prcl = w.invalid ? w.update : RECTL{0, 0, 0, 0};
    return w.invalid;
  });
}

BOOL WinUpdateWindow(HWND hwnd) {
  std::shared_ptr<Queue> q = QueueOfWindow(hwnd);
  if (!q) return FALSE;
  // Painting must run on the thread that owns the window. For another thread's window the send
  // returns only after that thread has run PaintNow.
  if (q == Current().queue)
    PaintNow(hwnd);
  else
    WinSendMsg(hwnd, WMI_UPDATE, nullptr, nullptr);
  return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
  Wm &wm = Wm::Get();
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.FindOrFail(hwnd);
    if (!w) return NULLHANDLE;
    // The update area is saved and the window marked valid before anything is drawn, so an
    // invalidation made during the paint survives and brings another WM_PAINT.
    w->paintRect = w->invalid ? w->update : RECTL{0, 0, 0, 0};
    w->invalid = false;
    w->painting++;
    // WinDispatchMsg compares this count before and after WM_PAINT to tell whether the procedure
    // painted.
    w->paints++;
    if (prclPaint) *prclPaint = w->paintRect;
    wm.idleCv.notify_all();
  }
  bool own = !hps;
  if (own) hps = AcquirePaintPS(hwnd);
  if (!hps) {
    std::lock_guard<std::mutex> lock(wm.mutex);
    // Takes back the count made above, or later drawing would stay clipped to paintRect. The
    // window is looked up again since the lock was released.
    if (auto w = wm.Find(hwnd)) w->painting--;
    return NULLHANDLE;
  }
  paints.push_back(PaintRecord{hps, hwnd, own});
  return hps;
}

BOOL WinEndPaint(HPS hps) {
  // Searched from the newest, so nested paints sharing one presentation space end innermost first.
  auto it = std::find_if(paints.rbegin(), paints.rend(),
                         [&](const PaintRecord &r) { return r.hps == hps; });
  if (it == paints.rend()) {
    SetLastError(PMERR_NOT_PAINTING);
    return FALSE;
  }
  PaintRecord rec = *it;
  // A reverse iterator's base() is one element further on, hence the next(): with records A, B, C
  // and `it` at B, next(it) is at A and its base() is B.
  paints.erase(std::next(it).base());
  if (rec.own) ReleasePaintPS(rec.hps);
  Wm &wm = Wm::Get();
  std::shared_ptr<Surface> surface;
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.Find(rec.hwnd);
    // The window may have been destroyed while painting; its record and presentation space are
    // already dealt with.
    if (!w) return TRUE;
    if (w->painting > 0) w->painting--;
    HWND top = wm.TopLevel(rec.hwnd);
    if (auto t = wm.Find(top)) {
      surface = t->surface;
      more = AnyInvalid(wm, top);  // the rest of the window paints next: present after it
    }
  }
  if (!surface) return TRUE;
  {
    // Taken after the window manager's lock is released; the shared pointer keeps the surface
    // alive meanwhile.
    std::lock_guard<std::mutex> lock(surface->mutex);
    surface->DrawFills();  // what no copy drew
  }
  Display::Get().Present(surface.get(), !more);
  return TRUE;
}

BOOL WinWaitPresented(HWND hwnd, ULONG ulTimeout) {
  std::shared_ptr<Surface> surface;
  {
    Wm &wm = Wm::Get();
    std::lock_guard<std::mutex> lock(wm.mutex);
    if (auto t = wm.Find(wm.TopLevel(hwnd))) surface = t->surface;
  }
  if (!surface) return FALSE;
  // Capped before the conversion, as a large ULONG would not fit an int: 4294967295 becomes 60000,
  // not -1.
  return Display::Get().WaitPresented(surface.get(), int(std::min<ULONG>(ulTimeout, 60000)));
}

BOOL WinLockWindowUpdate(HWND, HWND) { return TRUE; }
