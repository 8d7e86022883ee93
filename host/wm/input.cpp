// Input routing from the display to the queues, focus, activation, capture, key states and
// pointers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/backend.h"
#include "display/display.h"
#include "host_ctl.h"
#include "internal/draw.h"
#include "internal/paths.h"
#include "internal/services.h"
#include "internal/wm.h"
#include "wm/state.h"

using namespace host;

namespace host {

namespace {

// The last button-down seen. wasDouble makes the down after a double click start a new pair
// instead of forming a second double with the one before it.
struct ClickState {
  HWND hwnd = 0;
  int button = 0;
  uint32_t time = 0;
  POINTL pos{};
  bool wasDouble = false;
};

struct KeyTracking {
  ClickState lastClick;
  uint32_t pendingChar = 0;  // a key-down (Alt or Ctrl held) already delivered this character
  int loneKey = 0;           // a modifier pressed with nothing else since
};
KeyTracking &Tracking() {
  static KeyTracking tracking;  // used under Wm::mutex only
  return tracking;
}

uint32_t KcFlags(uint32_t keys) {
  return ((keys & KS_SHIFT) ? KC_SHIFT : 0) | ((keys & KS_CTRL) ? KC_CTRL : 0) |
         ((keys & KS_ALT) ? KC_ALT : 0);
}

// The three modifier bits are cleared first so that a released modifier drops out. The mouse
// button bits in physKeys stay as RouteMouse left them.
void ModsToKeys(Wm &wm, uint32_t mods) {
  wm.physKeys &= ~(KS_SHIFT | KS_CTRL | KS_ALT);
  if (mods & KC_SHIFT) wm.physKeys |= KS_SHIFT;
  if (mods & KC_CTRL) wm.physKeys |= KS_CTRL;
  if (mods & KC_ALT) wm.physKeys |= KS_ALT;
}

// The caller holds wm.mutex. A message for a window that is gone, has no queue or has a destroyed
// one is dropped silently. The message takes the pointer position and key states as they are now,
// so RouteMouse and RouteKey update those before they post.
void PostLocked(Wm &wm, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, uint32_t keys) {
  auto w = wm.Find(hwnd);
  if (!w || !w->queue || w->queue->destroyed) return;
  QMSG m{hwnd, msg, mp1, mp2, NowMs(), wm.pointerPos, keys | KS_VALID};
  w->queue->posted.push_back(m);
  wm.NotifyQueue(w->queue.get());
}

// A file dropped on a frame goes to its client as WM_DROPFILE with a heap copy of the name in
// host form. A disabled frame (a modal dialog is up) takes no drop, like a click.
// Asks the owner thread to activate a frame, or to show it inactive (WMI_ACTIVATE_*).
void PostActivation(Wm &wm, HWND hwnd, LONG change) {
  PostLocked(wm, hwnd, WMI_ACTIVATE, MPFROMLONG(change), nullptr, wm.physKeys);
}

// A file dropped on a frame goes to its client as WM_DROPFILE with a heap copy of the name in
// host form. A disabled frame (a modal dialog is up) takes no drop, like a click.
void PostDropLocked(Wm &wm, HWND top, const std::string &posixPath) {
  auto w = wm.Find(top);
  if (!w || !w->frame || !wm.IsEnabled(*w)) return;
  for (HWND child : w->children) {
    auto c = wm.Find(child);
    if (!c || c->id != FID_CLIENT) continue;
    // Checked under the same lock as the post below, so PostLocked cannot drop the message and
    // lose the heap copy made for it.
    if (!c->queue || c->queue->destroyed) return;
    std::string name = ToHostPath(posixPath);
    if (name.empty()) return;
    char *copy = static_cast<char *>(std::malloc(name.size() + 1));
    if (!copy) return;
    std::memcpy(copy, name.c_str(), name.size() + 1);
    PostLocked(wm, child, WM_DROPFILE, copy, nullptr, wm.physKeys);
    return;
  }
}

// The deepest visible window of top under (x, y) in top's coordinates.
HWND HitTest(Wm &wm, HWND top, LONG x, LONG y) {
  auto w = wm.Find(top);
  if (!w) return 0;
  // The point is not tested against top itself, so a point outside all children, or even outside
  // top, still yields top.
  HWND hit = top;
  for (;;) {
    HWND next = 0;
    // Children are walked from the back of the list, so where two siblings overlap the later one
    // wins.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
      auto c = wm.Find(*it);
      if (!c || !(c->style & WS_VISIBLE)) continue;
      // The right and top edges are exclusive: a child at x 10 with width 20 takes 10 to 29, so
      // adjoining windows never both match.
      if (x >= c->x && x < c->x + c->cx && y >= c->y && y < c->y + c->cy) {
        next = *it;
        // The point moves into the child's coordinates before its own children are tried. With a
        // child at (10, 20), the point (15, 28) becomes (5, 8).
        x -= c->x;
        y -= c->y;
        w = c;
        break;
      }
    }
    if (!next) return hit;
    hit = next;
  }
}

// Two downs of the same button on the same window, close in time and place. The time is the
// display's own for the event where it gives one: when it was routed depends on the machine's load.
bool IsDoubleClick(Wm &wm, HWND target, const BackendEvent &e, uint32_t timeMs) {
  if (e.timestamp) timeMs = e.timestamp;
  ClickState &last = Tracking().lastClick;
  bool dbl = !last.wasDouble && last.hwnd == target && last.button == e.button &&
             timeMs - last.time <= kDoubleClickMs &&
             std::abs(wm.pointerPos.x - last.pos.x) <= kDoubleClickDistance &&
             std::abs(wm.pointerPos.y - last.pos.y) <= kDoubleClickDistance;
  last = ClickState{target, e.button, timeMs, wm.pointerPos, dbl};
  return dbl;
}

// The window a click on or a focus gain of `top` activates: while a modal dialog (or a
// message box) disables it, the uppermost of those it owns.
HWND ActivationTarget(Wm &wm, HWND top) {
  // Follows nested dialogs: if a dialog is itself disabled by another, the next round looks among
  // the windows that one owns. The limit of 8 ends the search should the owners form a circle.
  for (int depth = 0; depth < 8; ++depth) {
    auto t = wm.Find(top);
    if (!t || t->modalDisable <= 0) return top;
    HWND owned = 0;
    for (auto it = wm.desktopChildren.rbegin(); it != wm.desktopChildren.rend() && !owned; ++it) {
      auto c = wm.Find(*it);
      // The owner may be a window inside the frame, so it is its top-level window that is compared
      // with top. Pop-ups are passed over, as they never take the activation.
      if (c && !c->popup && c->hwnd != top && wm.IsVisible(*c) && c->owner &&
          wm.TopLevel(c->owner) == top)
        owned = *it;
    }
    if (!owned) return top;
    top = owned;
  }
  return top;
}

void RouteMouse(Wm &wm, HWND top, const BackendEvent &e, uint32_t timeMs) {
  auto t = wm.Find(top);
  if (!t) return;
  POINTL origin = wm.OriginOnDesktop(*t);
  wm.pointerPos = POINTL{origin.x + e.x, origin.y + e.y};
  wm.dragPointer = e.hasDesktopPointer ? e.desktopPointer : wm.pointerPos;
  uint32_t bit = e.button == 1   ? uint32_t(KS_BUTTON1)
                 : e.button == 2 ? uint32_t(KS_BUTTON2)
                 : e.button == 3 ? uint32_t(KS_BUTTON3)
                                 : 0u;
  if (e.kind == BackendEvent::ButtonDown) wm.physKeys |= bit;
  if (e.kind == BackendEvent::ButtonDown && e.button == 1) wm.pressPointer = wm.dragPointer;
  if (e.kind == BackendEvent::ButtonUp) wm.physKeys &= ~bit;
  if (t->frame && (t->style & WS_MINIMIZED)) {
    // A minimized frame shown as its icon (no window manager): a double click restores it.
    if (e.kind == BackendEvent::ButtonDown && e.button == 1 && IsDoubleClick(wm, top, e, timeMs))
      PostLocked(wm, top, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE),
                 MPFROM2SHORT(CMDSRC_OTHER, TRUE), wm.physKeys);
    return;
  }
  HWND target = wm.capture;
  if (!target || !wm.Find(target)) target = HitTest(wm, top, e.x, e.y);
  auto w = wm.Find(target);
  if (e.kind == BackendEvent::ButtonDown && !t->popup && t->modalDisable > 0) {
    // A click on a frame its modal dialog disables brings the dialog back to the front.
    PostActivation(wm, ActivationTarget(wm, top), WMI_ACTIVATE_GAINED);
    return;
  }
  if (!w || !wm.IsEnabled(*w)) return;
  POINTL o = wm.OriginOnDesktop(*w);
  LONG lx = wm.pointerPos.x - o.x, ly = wm.pointerPos.y - o.y;
  MPARAM mp1 = MPFROM2SHORT(SHORT(lx), SHORT(ly));
  MPARAM mp2 = MPFROM2SHORT(HT_NORMAL, KcFlags(wm.physKeys));
  ULONG base = e.button == 1 ? WM_BUTTON1DOWN : e.button == 2 ? WM_BUTTON2DOWN : WM_BUTTON3DOWN;
  switch (e.kind) {
    case BackendEvent::MouseMove:
      PostLocked(wm, target, WM_MOUSEMOVE, mp1, mp2, wm.physKeys);
      break;
    case BackendEvent::ButtonDown: {
      if (!bit) return;
      if (!t->popup && (wm.active != top || !wm.IsDescendant(wm.focus, top)))
        PostActivation(wm, top, WMI_ACTIVATE_GAINED);
      bool dbl = IsDoubleClick(wm, target, e, timeMs);
      PostLocked(wm, target, dbl ? base + 2 : base, mp1, mp2, wm.physKeys);
      break;
    }
    case BackendEvent::ButtonUp:
      if (bit) PostLocked(wm, target, base + 1, mp1, mp2, wm.physKeys);
      break;
    case BackendEvent::Wheel:
      PostLocked(wm, target, WM_MOUSEWHEEL, mp1, MPFROM2SHORT(HT_NORMAL, SHORT(e.wheel)), wm.physKeys);
      break;
    default:
      break;
  }
}

void RouteKey(Wm &wm, HWND top, const BackendEvent &e) {
  KeyTracking &k = Tracking();
  // Text events leave the modifiers as the last key event set them.
  if (e.kind != BackendEvent::Text) ModsToKeys(wm, e.mods);
  HWND target = wm.focus;
  // Keys go to the focus window, failing that to the active one, and only then to the window the
  // event arrived at.
  if (!target || !wm.Find(target)) target = wm.active ? wm.active : top;
  auto w = wm.Find(target);
  if (!w || !wm.IsEnabled(*w)) return;
  bool modifier = e.key == VK_SHIFT || e.key == VK_CTRL || e.key == VK_ALT || e.key == VK_ALTGRAF;
  USHORT fs = USHORT(KC_SCANCODE | KcFlags(wm.physKeys));
  if (e.key) fs |= KC_VIRTUALKEY;
  switch (e.kind) {
    case BackendEvent::KeyDown: {
      // Any other key pressed while a modifier is down clears this. Alt down and up alone reports
      // KC_LONEKEY on the up; Alt, F, Alt up does not.
      k.loneKey = modifier ? e.key : 0;
      uint32_t ch = e.character;
      if (ch) fs |= KC_CHAR;
      if (e.repeat) fs |= KC_PREVDOWN;
      // Stored even when it is 0, so a key without a character also forgets the one an earlier key
      // left pending.
      k.pendingChar = ch;
      PostLocked(wm, target, WM_CHAR, MPFROMSH2CH(fs, 1, e.scancode),
                 MPFROM2SHORT(USHORT(ch), USHORT(e.key)), wm.physKeys);
      break;
    }
    case BackendEvent::KeyUp:
      fs |= KC_KEYUP | KC_PREVDOWN;
      if (modifier && k.loneKey == e.key) fs |= KC_LONEKEY;
      k.loneKey = 0;
      PostLocked(wm, target, WM_CHAR, MPFROMSH2CH(fs, 1, e.scancode),
                 MPFROM2SHORT(0, USHORT(e.key)), wm.physKeys);
      break;
    case BackendEvent::Text: {
      // UTF-8 of one typed character: the only source of printable ones (a key-down carries a
      // character only where no text should follow it, with Alt or Ctrl held; a text of that
      // same character right after it is the same key).
      const unsigned char *s = reinterpret_cast<const unsigned char *>(e.text.c_str());
      uint32_t cp = 0;
      // Decodes one to three bytes: C3 A9 gives (3 << 6) | 0x29 = 0xE9. The tests of the following
      // bytes stop at the string's end. Four-byte and cut-off sequences leave cp at 0 and are
      // dropped, so the result fits the USHORT of the message.
      if (s[0] < 0x80) cp = s[0];
      else if ((s[0] & 0xE0) == 0xC0 && s[1]) cp = ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
      else if ((s[0] & 0xF0) == 0xE0 && s[1] && s[2])
        cp = ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
      if (!cp) return;
      // The pending character is used up by one match, so the same character arriving again
      // without a key-down is delivered.
      if (cp == k.pendingChar) {
        k.pendingChar = 0;
        return;
      }
      // Text that had no matching key-down, such as composed input, carries only a character: scan
      // code and virtual key are 0 and their flags stay off.
      PostLocked(wm, target, WM_CHAR, MPFROMSH2CH(KC_CHAR | KcFlags(wm.physKeys), 1, 0),
                 MPFROM2SHORT(USHORT(cp), 0), wm.physKeys);
      break;
    }
    default:
      break;
  }
}

// Focus and activation messages go to another thread's window by post: a blocking send could
// wait for a thread that waits for us (a worker's message box while the main thread paints).
void Notify(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!hwnd) return;
  // Call this with wm.mutex released: the window procedure runs inside WinSendMsg and may call
  // functions here that lock it, and the mutex is not recursive.
  std::shared_ptr<Queue> q = QueueOfWindow(hwnd);
  if (!q) return;
  if (q == Current().queue)
    WinSendMsg(hwnd, msg, mp1, mp2);
  else
    WinPostMsg(hwnd, msg, mp1, mp2);
}

}  // namespace

std::string Utf8Of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xE0 | ((cp >> 12) & 0x0F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

void RouteEvent(HWND top, const BackendEvent &e, uint32_t timeMs) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  bool key = e.kind == BackendEvent::KeyDown || e.kind == BackendEvent::KeyUp || e.kind == BackendEvent::Text;
  if (!wm.Find(top) && !key) return;  // keys go to the focus window, which RouteKey finds
  switch (e.kind) {
    case BackendEvent::KeyDown:
    case BackendEvent::KeyUp:
    case BackendEvent::Text:
      RouteKey(wm, top, e);
      break;
    case BackendEvent::ButtonDown:
    case BackendEvent::ButtonUp:
    case BackendEvent::MouseMove:
    case BackendEvent::Wheel:
      RouteMouse(wm, top, e, timeMs);
      break;
    case BackendEvent::CloseRequest:
      PostLocked(wm, top, WM_CLOSE, nullptr, nullptr, wm.physKeys);
      break;
    case BackendEvent::Moved:
    case BackendEvent::Resized: {
      const RECTL &r = e.rect;
      MPARAM place = MPFROM2SHORT(SHORT(r.xLeft), SHORT(r.yBottom));
      MPARAM size = MPFROM2SHORT(SHORT(r.xRight - r.xLeft), SHORT(r.yTop - r.yBottom));
      // Only the newest rectangle matters: one not yet taken, with nothing else for the frame
      // after it, is replaced, so that a frame never works through sizes the pointer has left.
      auto w = wm.Find(top);
      if (w && w->queue && !w->queue->destroyed) {
        auto &posted = w->queue->posted;
        auto last = std::find_if(posted.rbegin(), posted.rend(), [top](const QMSG &m) { return m.hwnd == top; });
        if (last != posted.rend() && last->msg == WMI_SETRECT) {
          last->mp1 = place;
          last->mp2 = size;
          last->time = NowMs();
          return;
        }
      }
      PostLocked(wm, top, WMI_SETRECT, place, size, wm.physKeys);
      break;
    }
    case BackendEvent::Minimized:
    case BackendEvent::Maximized:
    case BackendEvent::Restored: {
      LONG state = e.kind == BackendEvent::Minimized   ? WMI_STATE_MINIMIZED
                   : e.kind == BackendEvent::Maximized ? WMI_STATE_MAXIMIZED
                                                       : WMI_STATE_RESTORED;
      PostLocked(wm, top, WMI_STATE, MPFROMLONG(state), nullptr, wm.physKeys);
      break;
    }
    case BackendEvent::FocusGained: {
      // A key pressed elsewhere (a window manager's shortcut) may have come between.
      Tracking().loneKey = 0;
      HWND target = ActivationTarget(wm, top);
      if (wm.active != target || target != top)
        PostActivation(wm, target, WMI_ACTIVATE_GAINED);
      break;
    }
    case BackendEvent::FocusLost:
      // Another application has the focus: the frame shows inactive until it comes back.
      Tracking().loneKey = 0;
      if (wm.active == top) PostActivation(wm, top, WMI_ACTIVATE_LOST);
      break;
    case BackendEvent::DropFile:
      PostDropLocked(wm, top, e.text);
      break;
    default:
      break;
  }
}

// ---- Key states ------------------------------------------------------------------------------

namespace {
// The result is the bit 0x8000, a positive LONG, so test the bit or cast to SHORT before looking
// at the sign. Keys not listed read as up.
LONG KeyBit(uint32_t keys, LONG vk) {
  uint32_t bit = 0;
  switch (vk) {
    case VK_BUTTON1: bit = KS_BUTTON1; break;
    case VK_BUTTON2: bit = KS_BUTTON2; break;
    case VK_BUTTON3: bit = KS_BUTTON3; break;
    case VK_SHIFT: bit = KS_SHIFT; break;
    case VK_CTRL: bit = KS_CTRL; break;
    case VK_ALT: bit = KS_ALT; break;
    default: return 0;
  }
  return (keys & bit) ? 0x8000 : 0;
}
}  // namespace

// ---- Pointers --------------------------------------------------------------------------------

namespace {
const char *PointerName(LONG sys) {
  switch (sys) {
    case SPTR_ARROW: return "arrow";
    case SPTR_WAIT: return "wait";
    case SPTR_TEXT: return "text";
    case SPTR_SIZE: return "size";
    case SPTR_MOVE: return "move";
    default: return "other";
  }
}

// The caller holds wm.mutex. Each handle is made on first use and kept, so asking twice gives the
// same handle and WinSetPointer can compare handles to detect a change.
HPOINTER SysPointerLocked(Wm &wm, LONG iptr) {
  if (iptr < 1 || iptr > 15) return NULLHANDLE;
  if (!wm.sysPointers[iptr]) {
    auto shape = std::make_shared<PointerShape>();
    shape->sys = iptr;
    wm.sysPointers[iptr] = wm.pointers.Add(shape);
  }
  return wm.sysPointers[iptr];
}
}  // namespace

}  // namespace host

// ---- Focus, activation, capture --------------------------------------------------------------

BOOL WinSetActiveWindow(HWND, HWND hwnd) {
  Wm &wm = Wm::Get();
  HWND old, top;
  bool focusInside;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    // Any window inside a frame stands for the frame. A null handle leaves no window active.
    top = hwnd ? wm.TopLevel(hwnd) : 0;
    if (hwnd && !top) {
      SetLastError(PMERR_INVALID_HWND);
      return FALSE;
    }
    // Pull-downs and other pop-ups take the keyboard but never the activation: activating
    // (and so raising) their owner's frame would cover them.
    auto tw = wm.Find(top);
    if (tw && tw->popup) return TRUE;
    old = wm.active;
    if (old == top) return TRUE;
    // The new state is stored before anyone is told, so a procedure that asks during WM_ACTIVATE
    // sees the new active window.
    wm.active = top;
    focusInside = top && wm.IsDescendant(wm.focus, top);
    if (top) Display::Get().Focus(top);
  }
  // The loser hears first. Notify ignores a null handle, so a first activation or a plain
  // deactivation needs no special case.
  Notify(old, WM_ACTIVATE, MPFROMLONG(FALSE), MPFROMHWND(old));
  Notify(top, WM_ACTIVATE, MPFROMLONG(TRUE), MPFROMHWND(top));
  // WinSetFocus finds top active already and does not call back here, which ends the mutual call.
  if (top && !focusInside) WinSetFocus(HWND_DESKTOP, top);
  return TRUE;
}

HWND WinQueryActiveWindow(HWND) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  return wm.active;
}

BOOL WinSetFocus(HWND, HWND hwnd) {
  Wm &wm = Wm::Get();
  HWND old, top = 0;
  bool activate = false;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    if (hwnd && hwnd != HWND_DESKTOP && !wm.Find(hwnd)) {
      SetLastError(PMERR_INVALID_HWND);
      return FALSE;
    }
    if (hwnd == HWND_DESKTOP) hwnd = 0;
    old = wm.focus;
    // Setting the same focus again sends no messages, which also stops a procedure that sets the
    // focus to itself from looping.
    if (old == hwnd) return TRUE;
    wm.focus = hwnd;
    if (hwnd) {
      top = wm.TopLevel(hwnd);
      auto tw = wm.Find(top);
      activate = top && wm.active != top && !(tw && tw->popup);
    }
  }
  // Each window is told about the other one: the loser gets the new focus window in mp1, the
  // gainer the old.
  Notify(old, WM_SETFOCUS, MPFROMHWND(hwnd), MPFROMLONG(FALSE));
  Notify(hwnd, WM_SETFOCUS, MPFROMHWND(old), MPFROMLONG(TRUE));
  // The focus is inside top by now, so WinSetActiveWindow activates the frame without moving the
  // focus to it.
  if (activate) WinSetActiveWindow(HWND_DESKTOP, top);
  return TRUE;
}

HWND WinQueryFocus(HWND) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  return wm.focus;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  {
    Wm &wm = Wm::Get();
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.FindOrFail(hwnd);
    if (!w) return FALSE;
    bool was = !(w->style & WS_DISABLED);
    // WM_ENABLE and the repaint follow only a real change of state.
    if (was == bool(fEnable)) return TRUE;
    if (fEnable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    wm.InvalidateLocked(*w, RECTL{0, 0, w->cx, w->cy}, true);
  }
  Notify(hwnd, WM_ENABLE, MPFROMLONG(fEnable), nullptr);
  return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(hwnd);
  return w && wm.IsEnabled(*w);
}

BOOL WinSetCapture(HWND, HWND hwnd) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  if (hwnd == HWND_DESKTOP) hwnd = 0;
  if (hwnd && !wm.Find(hwnd)) {
    SetLastError(PMERR_INVALID_HWND);
    return FALSE;
  }
  // The display only knows capture on or off, while mouse events are directed by wm.capture in
  // RouteMouse.
  if (wm.capture != hwnd) Display::Get().CaptureMouse(hwnd != 0);
  wm.capture = hwnd;
  return TRUE;
}

HWND WinQueryCapture(HWND) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  return wm.capture;
}

// ---- Key states ------------------------------------------------------------------------------

LONG WinGetKeyState(HWND, LONG vkey) {
  Wm &wm = Wm::Get();
  std::shared_ptr<Queue> q = Current().queue;
  std::lock_guard<std::mutex> lock(wm.mutex);
  // A thread with a queue sees the key states kept with that queue. Without one it gets the
  // physical states.
  return KeyBit(q ? q->keyState : wm.physKeys, vkey);
}

LONG WinGetPhysKeyState(HWND, LONG vkey) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  // physKeys changes as soon as RouteEvent sees an event, so it can be ahead of messages still
  // waiting in a queue.
  return KeyBit(wm.physKeys, vkey);
}

// ---- Pointers --------------------------------------------------------------------------------

HPOINTER WinQuerySysPointer(HWND, LONG iptr, BOOL) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  HPOINTER p = SysPointerLocked(wm, iptr);
  if (!p) SetLastError(PMERR_PARAMETER_OUT_OF_RANGE);
  return p;
}

BOOL WinSetPointer(HWND, HPOINTER hptrNew) {
  Wm &wm = Wm::Get();
  LONG sys;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto shape = wm.pointers.Get(hptrNew);
    if (!shape) {
      SetLastError(PMERR_INVALID_HPTR);
      return FALSE;
    }
    // Filled in before the comparison, so setting the arrow when nothing was set yet counts as no
    // change.
    if (!wm.pointer) wm.pointer = SysPointerLocked(wm, SPTR_ARROW);
    if (wm.pointer == hptrNew) return TRUE;
    wm.pointer = hptrNew;
    sys = shape->sys;
    // Only the wait pointer has its own shape on the display; the others appear as the arrow.
    Display::Get().SetCursor(sys == SPTR_WAIT ? CursorShape::Wait : CursorShape::Arrow);
  }
  Trace("pointer", PointerName(sys));
  return TRUE;
}

HPOINTER WinQueryPointer(HWND) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  if (!wm.pointer) wm.pointer = SysPointerLocked(wm, SPTR_ARROW);
  return wm.pointer;
}

BOOL WinQueryPointerPos(HWND, PPOINTL pptl) {
  if (!pptl) return FALSE;
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  *pptl = wm.pointerPos;
  return TRUE;
}
