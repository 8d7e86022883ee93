// Window classes, creation and destruction, the window tree, positions, window words and text.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "host_ctl.h"
#include "host_gpi.h"
#include "internal/services.h"
#include "internal/wm.h"
#include "wm/state.h"

using namespace host;

namespace host {

namespace {

// Null when the memory for its pixels cannot be had: the caller's call fails, nothing throws.
std::shared_ptr<Surface> MakeSurface(int cx, int cy, const Surface *old) {
  auto s = std::make_shared<Surface>();
  // A negative size becomes 0, giving an empty surface that still exists; null is thus left to
  // mean that memory ran out.
  s->width = std::max(cx, 0);
  s->height = std::max(cy, 0);
  try {
    // Whatever the old picture does not cover keeps this colour until it is painted.
    s->pixels.assign(size_t(s->width) * s->height, kSystemWindowColor);
  } catch (const std::bad_alloc &) {
    return nullptr;
  } catch (const std::length_error &) {
    return nullptr;
  }
  if (old) {
    // The cast is needed to lock the old surface and draw its fills. Callers hold Wm::mutex here,
    // so the order is Wm::mutex first, then a surface's; taking them the other way round could
    // deadlock.
    Surface &from = *const_cast<Surface *>(old);
    std::lock_guard<std::mutex> lock(from.mutex);
    from.DrawFills();
    // Keep the top rows in place: they are what stays where it was on screen.
    int rows = std::min(s->height, old->height), cols = std::min(s->width, old->width);
    // Row 0 is the bottom one, so r counts down from the top. Growing from 100 to 120 rows, r = 0
    // copies old row 99 to new row 119, and the new rows 0 to 19 keep the fill colour.
    for (int r = 0; r < rows; ++r)
      std::memcpy(&s->pixels[size_t(s->height - 1 - r) * s->width],
                  &old->pixels[size_t(old->height - 1 - r) * old->width], cols * sizeof(uint32_t));
  }
  return s;
}

// Right and top are the first coordinates outside: a 300 by 200 window at (100, 50) gives 100, 50,
// 400, 250.
RECTL DesktopRectOf(Wm &wm, const Window &w) {
  POINTL o = wm.OriginOnDesktop(w);
  return RECTL{o.x, o.y, o.x + w.cx, o.y + w.cy};
}

// A window became top-level: it gets its own surface and display window. One too large for the
// memory there is starts with none, as one of no size (its next size may fit).
void AttachToDisplay(Wm &wm, Window &w) {
  w.surface = MakeSurface(w.cx, w.cy, nullptr);
  if (!w.surface) w.surface = MakeSurface(0, 0, nullptr);
  // The display is told the owner's top-level window, as that is what has a display window. A
  // popup gets none, and an owner that resolves to w itself is passed as 0 below.
  HWND owner = w.popup || !w.owner ? 0 : wm.TopLevel(w.owner);
  // Needs w.hwnd set and w.parent already the desktop, since the rectangle is reckoned by walking
  // up the parents.
  Display::Get().CreateWindow(w.hwnd, DesktopRectOf(wm, w), w.popup, w.surface,
                              owner == w.hwnd ? 0 : owner);
  // The display window is new and knows nothing yet; a child moved to the desktop by WinSetParent
  // may arrive with both a title and WS_VISIBLE.
  if (!w.text.empty()) Display::Get().SetTitle(w.hwnd, w.text);
  if (w.style & WS_VISIBLE) Display::Get().Show(w.hwnd, true);
}

void DetachFromDisplay(Window &w) {
  // Having a surface is the mark of a window with a display window; for a child there is nothing
  // to do.
  if (!w.surface) return;
  Display::Get().DestroyWindow(w.hwnd);
  w.surface.reset();
}

void Unlink(Wm &wm, Window &w) {
  // Reads w.parent, so it must run before the parent is changed. A parent that no longer exists
  // has no list, and a window not in the list leaves it unchanged.
  if (std::vector<HWND> *list = wm.ChildList(w.parent))
    list->erase(std::remove(list->begin(), list->end(), w.hwnd), list->end());
}

void TraceText(HWND hwnd, const std::string &text) {
  // Skips the formatting when nothing is being traced.
  if (!TraceEnabled()) return;
  char id[16];
  std::snprintf(id, sizeof id, "%08X", hwnd);
  Trace("windowtext", std::string(id) + " " + text);
}

}  // namespace

// ---- For the menus, dialogs and message boxes ------------------------------------------------

HWND TopLevelOf(HWND hwnd) {
  // Takes the lock itself; code that already holds it must call Wm::TopLevel instead.
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  return wm.TopLevel(hwnd);
}

void KeepAboveMainFrame(HWND box) {
  HWND frame = NULLHANDLE;
  {
    Wm &wm = Wm::Get();
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto b = wm.Find(box);
    if (!b || b->popup) return;
    // Zero also when the named owner is gone or lies in no top-level tree; the box is then treated
    // as having no owner.
    HWND owner = b->owner ? wm.TopLevel(b->owner) : NULLHANDLE;
    if (owner && owner != box) return;  // above its owner already
    // The uppermost shown frame that is no dialog: the one a click would put over the box.
    for (auto it = wm.desktopChildren.rbegin(); it != wm.desktopChildren.rend() && !frame; ++it) {
      auto c = wm.Find(*it);
      // Walking from the top down, the first match ends the loop. A frame with a living owner does
      // not qualify, nor does one that is hidden, minimized or has a dialog border.
      if (c && c->hwnd != box && c->frame && !c->popup && !wm.TopLevel(c->owner) && c->surface &&
          !(c->frame->fcf & FCF_DLGBORDER) && !(c->style & WS_MINIMIZED) && wm.IsVisible(*c))
        frame = c->hwnd;
    }
  }
  // Called with the lock released; with no such frame the box is left where it is.
  if (frame) Display::Get().KeepAbove(box, frame);
}

bool DesktopRect(HWND hwnd, RECTL *rect) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(hwnd);
  // Fails without setting an error, unlike the Win calls.
  if (!w || !rect) return false;
  *rect = DesktopRectOf(wm, *w);
  return true;
}

// ---- Window words ----------------------------------------------------------------------------

namespace {

// The frame's restore words: the rectangle it returns to when minimized or maximized, else its
// current one; and its minimized position.
bool FrameWord(Window &w, LONG index, LONG **slot, LONG *value) {
  // False for a window without frame data or an index not listed here, so that callers go on to
  // the class's words. The slot points into the window itself and may be used only while the lock
  // is held.
  FrameData *f = w.frame.get();
  if (!f) return false;
  // In either state the live position is not the one to restore, so the saved rectangle answers
  // instead.
  bool saved = (w.style & (WS_MINIMIZED | WS_MAXIMIZED)) != 0;
  switch (index) {
    case QWS_XRESTORE: *slot = saved ? &f->restore.xLeft : &w.x; break;
    case QWS_YRESTORE: *slot = saved ? &f->restore.yBottom : &w.y; break;
    case QWS_CXRESTORE: *slot = saved ? &f->restore.xRight : &w.cx; break;
    case QWS_CYRESTORE: *slot = saved ? &f->restore.yTop : &w.cy; break;
    case QWS_XMINIMIZE: *slot = &f->minPos.x; break;
    case QWS_YMINIMIZE: *slot = &f->minPos.y; break;
    default: return false;
  }
  *value = **slot;
  return true;
}

// Window words at a byte offset; an index outside the class's words is PMERR_INVALID_INDEX.
template <typename T>
bool WordInRange(const Window &w, LONG index) {
  // With 8 bytes of words a 4-byte value fits at 4 but not at 5. The sign is tested first because
  // -4 turned into a size_t and raised by 4 wraps to 0, which would pass.
  if (index >= 0 && size_t(index) + sizeof(T) <= w.words.size()) return true;
  SetLastError(PMERR_INVALID_INDEX);
  return false;
}

// Copied bytewise because the offset need not be aligned for T. Out of range gives zero with the
// error set, so a stored zero is told apart by the error alone.
template <typename T>
T ReadWord(const Window &w, LONG index) {
  T value{};
  if (WordInRange<T>(w, index)) std::memcpy(&value, &w.words[index], sizeof(T));
  return value;
}

// A refused write leaves the words untouched.
template <typename T>
BOOL WriteWord(Window &w, LONG index, T value) {
  if (!WordInRange<T>(w, index)) return FALSE;
  std::memcpy(&w.words[index], &value, sizeof(T));
  return TRUE;
}

}  // namespace

std::string WindowText(HWND hwnd) {
  // Returns a copy made under the lock; an unknown window gives an empty string and sets no error.
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(hwnd);
  return w ? w->text : std::string();
}

// ---- Positions: the steps of WinSetWindowPos -------------------------------------------------

namespace {

// None also stands for a request that changed nothing, such as maximizing a frame already
// maximized.
enum class FrameOp { None, Minimize, Maximize, Restore };

// A position and size, lower-left corner first.
struct Placement {
  LONG x, y, cx, cy;
};

// What one call changed of a window, gathered under the lock for the steps after it.
struct PosChange {
  bool isTop = false;
  bool fromDisplay = false;  // the display made the change: it is not echoed back
  FrameOp op = FrameOp::None;
  // shown and hidden are about what can be seen, ancestors included: a child given WS_VISIBLE
  // under a hidden parent is not shown.
  bool sized = false, moved = false, shown = false, hidden = false;
  LONG oldCx = 0, oldCy = 0, newCx = 0, newCy = 0;
  // Kept from before the change, because the parent must repaint the place the window has left.
  RECTL oldRect{};       // in the parent
  std::string framePos;  // traced once the lock is released
};

// The place the call gives w. A frame's minimize, maximize or restore changes its style here and
// keeps what it restores to; a minimized frame moves its minimized position, a maximized one its
// restore rectangle.
Placement PlanPlacement(Wm &wm, Window &w, const Placement &asked, ULONG fl, bool fromDisplay,
                        FrameOp *op) {
  // Starts from the present place, so whatever the flags do not ask for stays as it is.
  Placement p{w.x, w.y, w.cx, w.cy};
  FrameData *f = w.frame.get();
  auto saveRestore = [&] {
    f->restore = RECTL{w.x, w.y, w.cx, w.cy};
    f->restoreSet = true;
  };
  // With several flags set, minimize is tried before maximize and maximize before restore. A flag
  // for the state the frame is already in falls through to the branches below.
  if (f && (fl & SWP_MINIMIZE) && !(w.style & WS_MINIMIZED)) {
    // A maximized frame's own rectangle is the maximized one, and the normal one is already saved.
    // Saving again would make a frame that was maximized, then minimized, come back at full size.
    if (!(w.style & WS_MAXIMIZED)) saveRestore();
    w.style = (w.style | WS_MINIMIZED) & ~WS_MAXIMIZED;
    if (fl & SWP_MOVE) f->minPos = POINTL{asked.x, asked.y}, f->minPosSet = true;
    // The first minimize without a position given uses the frame's present corner; later ones
    // reuse what is stored.
    if (!f->minPosSet) f->minPos = POINTL{w.x, w.y}, f->minPosSet = true;
    // Just the position is replaced. The size stays, so minimizing by itself needs no new surface
    // and sends no WM_SIZE.
    p.x = f->minPos.x, p.y = f->minPos.y;
    *op = FrameOp::Minimize;
  } else if (f && (fl & SWP_MAXIMIZE) && !(w.style & WS_MAXIMIZED)) {
    // A minimized frame stands at its minimized position, which must not overwrite the saved
    // normal place.
    if (!(w.style & WS_MINIMIZED)) saveRestore();
    w.style = (w.style | WS_MAXIMIZED) & ~WS_MINIMIZED;
    // The display reports the area it actually chose; otherwise the whole desktop is taken.
    p = fromDisplay ? asked : Placement{0, 0, wm.desktop.cx, wm.desktop.cy};
    *op = FrameOp::Maximize;
  } else if (f && (fl & SWP_RESTORE) && (w.style & (WS_MINIMIZED | WS_MAXIMIZED))) {
    w.style &= ~(WS_MINIMIZED | WS_MAXIMIZED);
    // The saved rectangle decides; a position or size passed along with the restore is not used.
    p = Placement{f->restore.xLeft, f->restore.yBottom, f->restore.xRight, f->restore.yTop};
    *op = FrameOp::Restore;
  } else if (f && (w.style & WS_MINIMIZED)) {
    // A minimized frame moves its minimized position; its size waits for the restore.
    if (fl & SWP_MOVE) f->minPos = POINTL{asked.x, asked.y}, p.x = asked.x, p.y = asked.y;
  } else if (f && (w.style & WS_MAXIMIZED) && !fromDisplay) {
    // p is left alone, so the maximized frame neither moves nor gets messages. The new values show
    // when it is restored.
    if (fl & SWP_MOVE) f->restore.xLeft = asked.x, f->restore.yBottom = asked.y;
    if (fl & SWP_SIZE)
      f->restore.xRight = std::max<LONG>(asked.cx, 0), f->restore.yTop = std::max<LONG>(asked.cy, 0);
  } else {
    // An ordinary window, or a maximized frame whose change the display reports. Negative sizes
    // become 0.
    if (fl & SWP_MOVE) p.x = asked.x, p.y = asked.y;
    if (fl & SWP_SIZE) p.cx = std::max<LONG>(asked.cx, 0), p.cy = std::max<LONG>(asked.cy, 0);
  }
  return p;
}

// Moves w among its siblings: to the top, to the bottom, or behind the sibling named.
void Restack(Wm &wm, Window &w, HWND behind) {
  std::vector<HWND> *list = wm.ChildList(w.parent);
  if (!list) return;
  // Taken out first, so that the window is not listed twice after the insertion.
  list->erase(std::remove(list->begin(), list->end(), w.hwnd), list->end());
  if (behind == HWND_TOP) {
    list->push_back(w.hwnd);
  } else if (behind == HWND_BOTTOM) {
    list->insert(list->begin(), w.hwnd);
  } else {
    // The list runs bottom to top, so inserting before the sibling puts w just below it: in A, B,
    // C, placing C behind A gives C, A, B. A sibling not found yields end(), which puts w on top.
    list->insert(std::find(list->begin(), list->end(), behind), w.hwnd);
  }
}

// Gives the display a top-level window's new place and state. A change the display made itself
// is only adopted: asking the screen for what it reported would ask a window manager for a
// rectangle it may already have left (one step of its restore, read late).
void ShowPlacement(Wm &wm, Window &w, const PosChange &c) {
  Display &d = Display::Get();
  if (c.fromDisplay) {
    // A new size brought a new surface, which the display must draw from now on; a mere move needs
    // nothing.
    if (c.sized) d.Adopt(w.hwnd, DesktopRectOf(wm, w), w.surface);
    return;
  }
  if (c.op == FrameOp::Minimize) {
    // Where no window manager shows an icon: the top of the frame at the minimized place.
    const POINTL &at = w.frame->minPos;
    // Runs with the lock held, which works because this value is answered without taking it.
    LONG height = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) + 4;
    // With a title bar of 22 the height is 26, so a frame minimized at (10, 20) gives 10, 20, 210,
    // 46.
    d.Minimize(w.hwnd, RECTL{at.x, at.y, at.x + 200, at.y + height});
  }
  // A window manager maximizes to the area it chooses and reports it back; a size of ours
  // would become the size it restores to.
  bool wmMaximize = c.op == FrameOp::Maximize && wm.windowManager;
  // A frame that stays minimized passes no rectangle; its new position waits in the window's
  // state. For the others the rectangle goes out before Maximize, Restore and Show, so those act
  // on the new place.
  if ((c.sized || c.moved || c.op == FrameOp::Restore || c.op == FrameOp::Maximize) &&
      c.op != FrameOp::Minimize && !(w.style & WS_MINIMIZED))
    d.SetRect(w.hwnd, DesktopRectOf(wm, w), w.surface, !wmMaximize);
  if (c.op == FrameOp::Maximize) d.Maximize(w.hwnd);
  if (c.op == FrameOp::Restore) d.Restore(w.hwnd);
  if (c.shown) d.Show(w.hwnd, true);
  if (c.hidden) d.Show(w.hwnd, false);
}

// A shown, moved or sized window repaints itself and its children; the parent repaints what a
// moved or hidden child uncovered.
void InvalidatePlacement(Wm &wm, Window &w, const PosChange &c, bool visible, ULONG fl) {
  // SWP_NOREDRAW holds back just the repaint for being shown; a new size or a change of the
  // frame's state repaints regardless.
  bool redraw = !(fl & SWP_NOREDRAW);
  if (visible && (c.sized || (c.shown && redraw) || (c.moved && c.isTop) || c.op != FrameOp::None))
    wm.InvalidateLocked(w, RECTL{0, 0, w.cx, w.cy}, true);
  // oldRect is in the parent's coordinates. A top-level window has no parent window to repaint,
  // and IsRealWindow leaves out the children of HWND_OBJECT.
  if (!c.isTop && (c.moved || c.sized || c.hidden) && IsRealWindow(w.parent)) {
    if (auto p = wm.Find(w.parent)) wm.InvalidateLocked(*p, c.oldRect, false);
  }
  // Drops the paint still pending for the window itself. Descendants may keep their flag, but
  // IsVisible fails for them while it is hidden.
  if (c.hidden) w.invalid = false;
}

// The trace line of a frame's place and state.
std::string FramePosLine(const Window &w) {
  char line[96];
  // The longest line fits: 8 digits, four numbers of up to 11 characters with a space each, and 10
  // for the state make 66, plus the terminator.
  std::snprintf(line, sizeof line, "%08X %d %d %d %d%s", w.hwnd, int(w.x), int(w.y), int(w.cx),
                int(w.cy), (w.style & WS_MINIMIZED)   ? " minimized"
                           : (w.style & WS_MAXIMIZED) ? " maximized"
                                                      : "");
  return line;
}

// The locked part of WinSetWindowPos: false, with the error set, when the call fails; the
// window is then as it was.
bool ApplyWindowPos(Wm &wm, HWND hwnd, HWND behind, const Placement &asked, ULONG fl, PosChange *c) {
  auto w = wm.FindOrFail(hwnd);
  if (!w) return false;
  c->isTop = w->parent == HWND_DESKTOP;
  c->fromDisplay = fl & SWPI_FROMDISPLAY;
  // The old size and rectangle are taken down before the fields are overwritten below.
  c->oldCx = w->cx, c->oldCy = w->cy;
  c->oldRect = RECTL{w->x, w->y, w->x + w->cx, w->y + w->cy};
  const bool wasVisible = wm.IsVisible(*w);
  // PlanPlacement switches the minimized and maximized bits at once, so the style is kept to be
  // put back if the surface cannot be made.
  const ULONG oldStyle = w->style;
  Placement p = PlanPlacement(wm, *w, asked, fl, c->fromDisplay, &c->op);
  // A top-level window's new size needs its pixels first: without the memory the call fails
  // and the window stays as it was.
  std::shared_ptr<Surface> surface;
  // Children have no surface of their own, so just a top-level window needs new pixels, and an
  // unchanged size keeps the old ones.
  if (c->isTop && (p.cx != w->cx || p.cy != w->cy)) {
    surface = MakeSurface(p.cx, p.cy, w->surface.get());
    if (!surface) {
      w->style = oldStyle;
      SetLastError(PMERR_INSUFFICIENT_MEMORY);
      return false;
    }
  }
  if (fl & SWP_SHOW) w->style |= WS_VISIBLE;
  // Runs after SWP_SHOW, so hiding wins when both flags are given.
  if (fl & SWP_HIDE) w->style &= ~WS_VISIBLE;
  // A behind of zero leaves the order alone even with SWP_ZORDER set.
  if ((fl & SWP_ZORDER) && behind) Restack(wm, *w, behind);
  // Must compare before the next lines store the new place, or nothing would ever count as
  // changed.
  c->sized = p.cx != w->cx || p.cy != w->cy;
  c->moved = p.x != w->x || p.y != w->y;
  w->x = p.x, w->y = p.y, w->cx = p.cx, w->cy = p.cy;
  c->newCx = p.cx, c->newCy = p.cy;
  const bool visible = wm.IsVisible(*w);
  // Compares visibility before and after instead of trusting the flags: showing a window already
  // visible reports nothing.
  c->shown = visible && !wasVisible;
  c->hidden = wasVisible && !visible;
  // The new surface must be in place before ShowPlacement, which hands w.surface to the display.
  if (surface) w->surface = std::move(surface);
  if (c->isTop) ShowPlacement(wm, *w, *c);
  InvalidatePlacement(wm, *w, *c, visible, fl);
  if (c->isTop && w->frame && (c->sized || c->moved || c->op != FrameOp::None) && TraceEnabled())
    c->framePos = FramePosLine(*w);
  return true;
}

// Tells the window what changed; lock released.
void SendPlacementMessages(HWND hwnd, const PosChange &c) {
  if (!c.framePos.empty()) Trace("framepos", c.framePos);
  // The messages run window procedures that may call WinSetWindowPos again, hence the released
  // lock. Each call has its own PosChange, so a nested change made in WM_SIZE does not alter what
  // WM_MOVE and WM_SHOW report here.
  if (c.sized) WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(c.oldCx, c.oldCy), MPFROM2SHORT(c.newCx, c.newCy));
  if (c.moved) WinSendMsg(hwnd, WM_MOVE, nullptr, nullptr);
  if (c.shown || c.hidden) WinSendMsg(hwnd, WM_SHOW, MPFROMLONG(c.shown), nullptr);
}

// SWP_ACTIVATE and SWP_DEACTIVATE of a top-level window; lock released.
void PassActivation(Wm &wm, HWND hwnd, ULONG fl) {
  if (fl & SWP_ACTIVATE) WinSetActiveWindow(HWND_DESKTOP, hwnd);
  if (fl & SWP_DEACTIVATE) {
    bool isActive;
    {
      // The lock covers just this read and is gone before WinSetActiveWindow is called.
      // Deactivating a window that is not the active one does nothing.
      std::lock_guard<std::mutex> lock(wm.mutex);
      isActive = wm.active == hwnd;
    }
    if (isActive) WinSetActiveWindow(HWND_DESKTOP, NULLHANDLE);
  }
}

}  // namespace

}  // namespace host

// ---- Classes ---------------------------------------------------------------------------------

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
  if (!pszClassName || !*pszClassName) {
    SetLastError(PMERR_INVALID_CLASS);
    return FALSE;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = pszClassName;
  cls->proc = pfnWndProc;
  cls->style = flStyle;
  cls->cbData = cbWindowData;
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  // Registering a name again replaces the entry for windows created later; existing ones hold the
  // earlier class through their own shared_ptr.
  wm.classes[cls->name] = cls;
  return TRUE;
}

// Changes this one window, not its class, and returns the previous procedure so that the new one
// can pass messages on to it. A null procedure is refused and the old one stays.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  return WithWindow(hwnd, PFNWP(nullptr), [&](Wm &, Window &w) -> PFNWP {
    if (!pfnwp) {
      SetLastError(PMERR_INVALID_HWND);
      return nullptr;
    }
    PFNWP old = w.proc;
    w.proc = pfnwp;
    return old;
  });
}

// ---- Creation and destruction ----------------------------------------------------------------

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams) {
  Wm &wm = Wm::Get();
  // The calling thread becomes the window's owner and runs its procedure, so it must have a
  // message queue already.
  std::shared_ptr<Queue> q = Current().queue;
  if (!q) {
    SetLastError(PMERR_NO_MSG_QUEUE);
    return NULLHANDLE;
  }
  if (!hwndParent) hwndParent = HWND_DESKTOP;
  auto w = std::make_shared<Window>();
  HWND hwnd;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    // A null class name is treated like an unknown one.
    auto it = pszClass ? wm.classes.find(pszClass) : wm.classes.end();
    if (it == wm.classes.end()) {
      SetLastError(PMERR_INVALID_CLASS);
      return NULLHANDLE;
    }
    // HWND_DESKTOP and HWND_OBJECT have lists of their own, so null means a parent handle that
    // names no window.
    std::vector<HWND> *siblings = wm.ChildList(hwndParent);
    if (!siblings) {
      SetLastError(PMERR_INVALID_HWND);
      return NULLHANDLE;
    }
    w->cls = it->second;
    // The window gets its own copy of the procedure, so subclassing it leaves its class and the
    // other windows alone.
    w->proc = w->cls->proc;
    w->queue = q;
    w->parent = hwndParent;
    w->owner = IsRealWindow(hwndOwner) ? hwndOwner : 0;
    w->x = x, w->y = y, w->cx = std::max<LONG>(cx, 0), w->cy = std::max<LONG>(cy, 0);
    // Of the class's style just these bits pass to the window; the rest stay with the class.
    w->style = flStyle | (w->cls->style & (CS_SYNCPAINT | CS_SAVEBITS | CS_PARENTCLIP |
                                           CS_CLIPSIBLINGS | CS_CLIPCHILDREN));
    w->id = id;
    w->text = pszName ? pszName : "";
    w->words.assign(w->cls->cbData, 0);
    // A window directly on the desktop is a popup when the caller's own style has WS_SAVEBITS or
    // it is a menu. CS_SAVEBITS from the class does not count, as flStyle is tested and not
    // w->style.
    w->popup = hwndParent == HWND_DESKTOP && ((flStyle & WS_SAVEBITS) || w->cls->name == WC_MENU);
    // Frame data exists for the WC_FRAME class alone, and elsewhere its presence is the test for a
    // frame.
    if (w->cls->name == WC_FRAME) w->frame = std::make_unique<FrameData>();
    hwnd = wm.windows.Add(w);
    // Fails before the window is put in any list, so there is nothing to undo.
    if (!hwnd) {
      SetLastError(PMERR_PARAMETER_OUT_OF_RANGE);
      return NULLHANDLE;
    }
    w->hwnd = hwnd;
    if (hwndInsertBehind == HWND_BOTTOM)
      siblings->insert(siblings->begin(), hwnd);
    else
      siblings->push_back(hwnd);
    // The queue's list is what WinDestroyWindow searches for owned windows and QueueIdle for
    // unpainted ones.
    q->windows.push_back(hwnd);
    // Comes after the handle is set and the window entered in the table, as the display needs the
    // handle and the tree.
    if (hwndParent == HWND_DESKTOP) AttachToDisplay(wm, *w);
  }
  // Filled by position, in the reverse order of the arguments. It lives on this stack, so a
  // procedure must copy what it wants to keep beyond WM_CREATE.
  CREATESTRUCT cs{pPresParams, pCtlData, id, hwndInsertBehind, hwndOwner, cy, cx, y, x, flStyle,
                  pszName, pszClass, hwndParent};
  // The lock is released because the procedure may create children here. A nonzero answer refuses
  // the window, which then goes through the full destruction, WM_DESTROY included.
  if (CallWindowProc(hwnd, WM_CREATE, MPFROMP(pCtlData), MPFROMP(&cs))) {
    WinDestroyWindow(hwnd);
    SetLastError(PMERR_PARAMETER_OUT_OF_RANGE);
    return NULLHANDLE;
  }
  // Gives the procedure its first size, counted from 0 by 0; a window with neither width nor
  // height gets no such message.
  if (cx > 0 || cy > 0) WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(0, 0), MPFROM2SHORT(cx, cy));
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    // Looked up again, since the procedure may have destroyed the window while handling the
    // messages above.
    if (auto cur = wm.Find(hwnd)) wm.InvalidateLocked(*cur, RECTL{0, 0, cur->cx, cur->cy}, true);
  }
  return hwnd;
}

BOOL WinDestroyWindow(HWND hwnd) {
  Wm &wm = Wm::Get();
  std::shared_ptr<Window> w;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    w = wm.Find(hwnd);
    if (!w) {
      SetLastError(PMERR_INVALID_HWND);
      return FALSE;
    }
    // A second call, for example from the window's own WM_DESTROY, succeeds at once and leaves the
    // work to the first.
    if (w->destroying) return TRUE;
  }
  // The procedure must run on its owner's thread, so another thread sends the request there and
  // waits for the answer.
  if (w->queue != Current().queue) return LONGFROMMR(WinSendMsg(hwnd, WMI_DESTROY, nullptr, nullptr));
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    // From here WinIsWindow and IsVisible say no, while the handle still resolves, so WM_DESTROY
    // can still query the window.
    w->destroying = true;
    // A copy, because each child takes itself out of w->children as it goes.
    children = w->children;
  }
  // The parent hears WM_DESTROY while its children still exist; they follow right after.
  CallWindowProc(hwnd, WM_DESTROY, nullptr, nullptr);
  for (HWND c : children) WinDestroyWindow(c);
  // Windows it owns (dialogs, menus) go with it.
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    // Gathered first and destroyed after the lock is released, because each destruction edits this
    // list. The search covers windows of the same queue.
    for (HWND h : w->queue->windows) {
      auto o = wm.Find(h);
      if (o && o->owner == hwnd && !o->destroying && o->parent != hwnd) owned.push_back(h);
    }
  }
  for (HWND o : owned) WinDestroyWindow(o);
  bool visibleChild = false;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    // Looks at the style bit because IsVisible is already false for a window being destroyed;
    // whether the parent can be seen is checked by InvalidateLocked.
    visibleChild = IsRealWindow(w->parent) && (w->style & WS_VISIBLE);
    if (visibleChild) {
      if (auto p = wm.Find(w->parent))
        wm.InvalidateLocked(*p, RECTL{w->x, w->y, w->x + w->cx, w->y + w->cy}, false);
    }
    Unlink(wm, *w);
    auto &qw = w->queue->windows;
    qw.erase(std::remove(qw.begin(), qw.end(), hwnd), qw.end());
    auto &timers = w->queue->timers;
    // Its timers go too, so that none comes due for a handle that is gone.
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer &t) { return t.hwnd == hwnd; }),
                 timers.end());
    if (wm.focus == hwnd) wm.focus = 0;
    if (wm.active == hwnd) wm.active = 0;
    if (wm.capture == hwnd) {
      wm.capture = 0;
      // The display holds the mouse on behalf of the capture and must be told to let go.
      Display::Get().CaptureMouse(false);
    }
    // The shared_ptr w keeps the window alive through this and the removal from the table.
    DetachFromDisplay(*w);
    wm.windows.Remove(hwnd);
    // An unpainted window may have been all that kept its queue busy, so WaitIdle gets to look
    // again.
    wm.idleCv.notify_all();
  }
  return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(hwnd);
  // The handle of a window being destroyed still resolves, but it no longer counts as a window.
  return w && !w->destroying;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  std::vector<HWND> *list = wm.ChildList(hwndParent);
  if (!list) {
    SetLastError(PMERR_INVALID_HWND);
    return NULLHANDLE;
  }
  // Searches direct children only, bottom to top, so the lowest wins when an id occurs twice.
  // Finding none sets no error.
  for (HWND h : *list) {
    auto w = wm.Find(h);
    if (w && w->id == id && !w->destroying) return h;
  }
  return NULLHANDLE;
}

HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren) {
  if (!pptl) return NULLHANDLE;
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  std::vector<HWND> *list = wm.ChildList(hwnd);
  if (!list) return NULLHANDLE;
  // The point is relative to hwnd and is made relative to each window entered: (130, 90) on the
  // desktop becomes (30, 40) inside a frame at (100, 50).
  POINTL p = *pptl;
  HWND found = NULLHANDLE;
  for (;;) {
    HWND hit = NULLHANDLE;
    // Lists run bottom to top, so the reverse walk meets the uppermost window first.
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
      auto c = wm.Find(*it);
      // The window's own bit is enough, since the search goes down through visible windows alone.
      if (!c || !(c->style & WS_VISIBLE)) continue;
      if (p.x >= c->x && p.x < c->x + c->cx && p.y >= c->y && p.y < c->y + c->cy) {
        hit = *it;
        p.x -= c->x;
        p.y -= c->y;
        // The list belongs to the window, which the handle table keeps alive while the lock is
        // held, so the pointer outlasts c.
        list = &c->children;
        break;
      }
    }
    // Nothing deeper was hit, so the last window entered is the answer; a miss in the first list
    // gives NULLHANDLE.
    if (!hit) return found;
    found = hit;
    if (!fChildren) return found;
  }
}

BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(hwnd);
  if (!hwndNewParent) hwndNewParent = HWND_DESKTOP;
  std::vector<HWND> *list = wm.ChildList(hwndNewParent);
  if (!w || !list || hwndNewParent == hwnd) {
    SetLastError(PMERR_INVALID_HWND);
    return FALSE;
  }
  if (w->parent == hwndNewParent) return TRUE;
  // The old parent repaints the place left behind; this must come before w->parent changes.
  if (fRedraw && IsRealWindow(w->parent) && (w->style & WS_VISIBLE)) {
    if (auto p = wm.Find(w->parent))
      wm.InvalidateLocked(*p, RECTL{w->x, w->y, w->x + w->cx, w->y + w->cy}, false);
  }
  bool wasTop = w->parent == HWND_DESKTOP;
  // Unlink needs the old parent and AttachToDisplay the new one, hence the order. x and y keep
  // their values and from now on count from the new parent's corner.
  Unlink(wm, *w);
  w->parent = hwndNewParent;
  // The window arrives on top of its new siblings.
  list->push_back(hwnd);
  // Moving between the desktop and another parent is what makes or drops the surface and display
  // window; a move between two other parents leaves both alone.
  if (wasTop && hwndNewParent != HWND_DESKTOP) DetachFromDisplay(*w);
  if (!wasTop && hwndNewParent == HWND_DESKTOP) AttachToDisplay(wm, *w);
  if (fRedraw) wm.InvalidateLocked(*w, RECTL{0, 0, w->cx, w->cy}, true);
  return TRUE;
}

BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner) {
  return WithWindow(hwnd, BOOL(FALSE), [&](Wm &, Window &w) -> BOOL {
    // The special values such as HWND_DESKTOP mean no owner.
    w.owner = IsRealWindow(hwndNewOwner) ? hwndNewOwner : 0;
    return TRUE;
  });
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  // These ask about the children of hwnd, so HWND_DESKTOP is accepted here; the commands below
  // need a real window.
  if (cmd == QW_TOP || cmd == QW_BOTTOM) {
    std::vector<HWND> *list = wm.ChildList(hwnd);
    if (!list || list->empty()) return NULLHANDLE;
    return cmd == QW_TOP ? list->back() : list->front();
  }
  auto w = wm.FindOrFail(hwnd);
  if (!w) return NULLHANDLE;
  switch (cmd) {
    case QW_PARENT: return w->parent;
    case QW_OWNER: return w->owner;
    case QW_FRAMEOWNER: return w->owner;
    case QW_NEXT: case QW_PREV: case QW_NEXTTOP: case QW_PREVTOP: {
      std::vector<HWND> *list = wm.ChildList(w->parent);
      if (!list) return NULLHANDLE;
      auto it = std::find(list->begin(), list->end(), hwnd);
      if (it == list->end()) return NULLHANDLE;
      bool below = cmd == QW_NEXT || cmd == QW_NEXTTOP;  // next is the sibling below
      // With the siblings A, B, C from the bottom up, the next after B is A and the previous is C.
      // Past either end the answer is NULLHANDLE.
      if (below) return it == list->begin() ? NULLHANDLE : *(it - 1);
      return it + 1 == list->end() ? NULLHANDLE : *(it + 1);
    }
    default:
      SetLastError(PMERR_PARAMETER_OUT_OF_RANGE);
      return NULLHANDLE;
  }
}

BOOL WinQueryWindowProcess(HWND hwnd, PID *ppid, TID *ptid) {
  return WithWindow(hwnd, BOOL(FALSE), [&](Wm &, Window &w) -> BOOL {
    // All windows belong to this one process; either result may be left out by passing null.
    if (ppid) *ppid = PID(getpid());
    if (ptid) *ptid = w.queue ? w.queue->tid : 0;
    return TRUE;
  });
}

// ---- Positions -------------------------------------------------------------------------------

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  Wm &wm = Wm::Get();
  PosChange change;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    if (!ApplyWindowPos(wm, hwnd, hwndInsertBehind, Placement{x, y, cx, cy}, fl, &change)) return FALSE;
  }
  // The lock is released by now and the new state is in place, so the procedure sees the final
  // position when it asks.
  SendPlacementMessages(hwnd, change);
  // SWP_ACTIVATE and SWP_DEACTIVATE have no effect on a window that is not top-level.
  if (change.isTop) PassActivation(wm, hwnd, fl);
  return TRUE;
}


BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  return WithWindow(hwnd, BOOL(FALSE), [&](Wm &, Window &w) -> BOOL {
    if (!pswp) {
      SetLastError(PMERR_INVALID_HWND);
      return FALSE;
    }
    *pswp = SWP{};
    pswp->x = w.x, pswp->y = w.y, pswp->cx = w.cx, pswp->cy = w.cy;
    pswp->hwnd = hwnd;
    // Reports the window's own bit: a child of a hidden parent can still be given as SWP_SHOW,
    // whereas WinIsWindowVisible would say no.
    pswp->fl = (w.style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
    if (w.style & WS_MINIMIZED) pswp->fl |= SWP_MINIMIZE;
    if (w.style & WS_MAXIMIZED) pswp->fl |= SWP_MAXIMIZE;
    return TRUE;
  });
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
  // Without SWP_MOVE, SWP_SIZE and SWP_ZORDER the zeros and the null sibling are ignored, so just
  // the visibility changes.
  return WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE);
}

BOOL WinIsWindowVisible(HWND hwnd) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(hwnd);
  return w && wm.IsVisible(*w);
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
  if (!prcl) return FALSE;
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  // The desktop is no entry in the window table and is answered from its stored size.
  if (hwnd == HWND_DESKTOP) {
    *prcl = RECTL{0, 0, wm.desktop.cx, wm.desktop.cy};
    return TRUE;
  }
  auto w = wm.FindOrFail(hwnd);
  if (!w) return FALSE;
  *prcl = RECTL{0, 0, w->cx, w->cy};
  return TRUE;
}

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto origin = [&](HWND h, POINTL *p) {
    // Zero is taken as the desktop, whose origin is (0, 0).
    if (h == HWND_DESKTOP || !h) {
      *p = POINTL{0, 0};
      return true;
    }
    auto w = wm.Find(h);
    if (!w) return false;
    *p = wm.OriginOnDesktop(*w);
    return true;
  };
  POINTL a, b;
  if (!prgptl || !origin(hwndFrom, &a) || !origin(hwndTo, &b)) {
    SetLastError(PMERR_INVALID_HWND);
    return FALSE;
  }
  // Goes by way of desktop coordinates: from a frame at (100, 50) to its child at (130, 90), the
  // point (35, 45) becomes (5, 5). A count of 0 or less changes nothing.
  for (LONG i = 0; i < cwpt; ++i) prgptl[i].x += a.x - b.x, prgptl[i].y += a.y - b.y;
  return TRUE;
}

// ---- Window words ----------------------------------------------------------------------------

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  return WithWindow(hwnd, ULONG(0), [&](Wm &, Window &w) -> ULONG {
    // The named indexes are tested before the class's words, which are addressed by byte offset.
    if (index == QWL_STYLE) return w.style;
    if (index == QWL_HMQ) return w.queue ? w.queue->hmq : 0;
    return ReadWord<ULONG>(w, index);
  });
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  return WithWindow(hwnd, BOOL(FALSE), [&](Wm &, Window &w) -> BOOL {
    if (index == QWL_STYLE) {
      // Replaces all style bits at once and neither repaints nor tells the display;
      // WinSetWindowPos does that for visibility and the frame's state.
      w.style = ul;
      return TRUE;
    }
    return WriteWord(w, index, ul);
  });
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  return WithWindow(hwnd, USHORT(0), [&](Wm &, Window &w) -> USHORT {
    if (index == QWS_ID) return USHORT(w.id);
    LONG *slot;
    LONG value;
    // Cut to 16 bits, so a position of -5 is returned as 65531 and must be read as signed.
    if (FrameWord(w, index, &slot, &value)) return USHORT(value);
    return ReadWord<USHORT>(w, index);
  });
}

BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us) {
  return WithWindow(hwnd, BOOL(FALSE), [&](Wm &, Window &w) -> BOOL {
    if (index == QWS_ID) {
      w.id = us;
      return TRUE;
    }
    LONG *slot;
    LONG value;
    bool saved = (w.style & (WS_MINIMIZED | WS_MAXIMIZED)) != 0;
    // The restore words can be written just while the frame is minimized or maximized. Otherwise
    // FrameWord would point at the live position, which must change through WinSetWindowPos to be
    // shown. The cast to SHORT brings the sign back: 65531 is stored as -5.
    if (index <= QWS_CYRESTORE && saved && FrameWord(w, index, &slot, &value)) {
      *slot = SHORT(us);
      return TRUE;
    }
    if (index >= QWS_XMINIMIZE && FrameWord(w, index, &slot, &value)) {
      *slot = SHORT(us);
      // Marks the position as given, so the next minimize uses it and not the frame's present
      // corner.
      w.frame->minPosSet = true;
      return TRUE;
    }
    return WriteWord(w, index, us);
  });
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  return WithWindow(hwnd, PVOID(nullptr), [&](Wm &, Window &w) -> PVOID {
    if (index == QWP_PFNWP) return reinterpret_cast<PVOID>(w.proc);
    return ReadWord<PVOID>(w, index);
  });
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  return WithWindow(hwnd, BOOL(FALSE), [&](Wm &, Window &w) -> BOOL {
    if (index == QWP_PFNWP) {
      w.proc = reinterpret_cast<PFNWP>(p);
      return TRUE;
    }
    return WriteWord(w, index, p);
  });
}

ULONG WinQueryWindowStyle(HWND hwnd) { return WinQueryWindowULong(hwnd, QWL_STYLE); }

// ---- Text ------------------------------------------------------------------------------------

// Stores the text directly (no message to the owner thread): a worker may set a frame's title
// while the owner waits for a lock that worker holds.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  Wm &wm = Wm::Get();
  // Copied before the lock is taken; null counts as an empty text.
  std::string text = pszText ? pszText : "";
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.FindOrFail(hwnd);
    if (!w) return FALSE;
    w->text = text;
    // A frame shows its text in its title bar alone: repainting the whole frame would erase
    // the client and show it blank until the client has painted again.
    if (!w->frame) wm.InvalidateLocked(*w, RECTL{0, 0, w->cx, w->cy}, false);
    if (w->frame) {
      for (HWND h : w->children) {
        auto c = wm.Find(h);
        // The title bar control holds its own copy of the text, which must be kept the same as the
        // frame's.
        if (c && c->id == FID_TITLEBAR) {
          c->text = text;
          wm.InvalidateLocked(*c, RECTL{0, 0, c->cx, c->cy}, false);
        }
      }
    }
    // A window with a surface has a display window whose title must follow; a child has none.
    if (w->surface) Display::Get().SetTitle(hwnd, text);
  }
  TraceText(hwnd, text);
  return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
  return WithWindow(hwnd, LONG(0), [&](Wm &, Window &w) -> LONG {
    if (!pchBuffer || cchBufferMax <= 0) return 0;
    // One byte is kept for the terminator: "Hello" into a buffer of 4 stores "Hel" and returns 3.
    // A buffer of 1 receives just the terminator and returns 0.
    size_t n = std::min<size_t>(w.text.size(), size_t(cchBufferMax - 1));
    std::memcpy(pchBuffer, w.text.data(), n);
    pchBuffer[n] = 0;
    return LONG(n);
  });
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(hwnd);
  // Counts bytes without the terminator, so a buffer for WinQueryWindowText needs one more. An
  // unknown window gives 0 and sets no error.
  return w ? LONG(w->text.size()) : 0;
}
