// Message queues: posting, sending across threads, retrieval and dispatch, timers, modal loops.
#include <unistd.h>

#include <atomic>

#include "display/display.h"
#include "host_ctl.h"
#include "internal/draw.h"
#include "internal/paint.h"
#include "internal/services.h"
#include "internal/wm.h"
#include "wm/state.h"

using namespace host;

namespace host {

// The sender waiting on rec may go on: its signal count is bumped with the notification, as
// AwaitSignal expects. Called with the lock held.
void FinishSend(SendRecord &rec) {
  rec.done = true;
  if (rec.signals) rec.signals->fetch_add(1, std::memory_order_release);
  if (rec.wake) rec.wake->notify_all();
}

namespace {

bool InRange(ULONG msg, ULONG first, ULONG last) {
  if (first == 0 && last == 0) return true;
  if (first <= last) return msg >= first && msg <= last;
  return msg >= first || msg <= last;  // a wrapped range excludes the middle
}

// hwnd is the filter window or one of its descendants.
bool MatchesWindow(Wm &wm, HWND hwnd, HWND filter) { return !filter || wm.IsDescendant(hwnd, filter); }

// Sleeps on cv until it is notified or `until` passes, after spinning briefly on `signals`:
// work handed over within microseconds (a send answered, a repaint asked for) is then taken up
// without a sleep and a wake-up in between, on the core whose caches still hold the thread's
// data. Called and returns with the lock held; the caller rechecks what it waits for.
void AwaitSignal(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                 const std::atomic<uint64_t> &signals, Clock::time_point until = Clock::time_point::max()) {
  // Only where another thread can run meanwhile: the affinity mask, not the machine's cores.
  static const bool spin = UsableCores() > 1;
  constexpr auto kSpin = std::chrono::microseconds(50);
  const uint64_t seen = signals.load(std::memory_order_acquire);
  if (spin) {
    lock.unlock();
    const Clock::time_point stop = std::min(until, Clock::now() + kSpin);
    bool signalled = false;
    for (unsigned i = 1; !signalled; ++i) {
      signalled = signals.load(std::memory_order_acquire) != seen;
      if (i % 64 == 0 && Clock::now() >= stop) break;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    lock.lock();
  }
  // Signals are bumped under the lock: one that came after this check wakes the wait below.
  if (signals.load(std::memory_order_acquire) != seen) return;
  if (until == Clock::time_point::max())
    cv.wait(lock);
  else
    cv.wait_until(lock, until);
}

// Processes one message sent by another thread to q; false when none waits.
bool ProcessOneSent(std::unique_lock<std::mutex> &lock, Queue &q) {
  if (q.sent.empty()) return false;
  std::shared_ptr<SendRecord> rec = q.sent.front();
  q.sent.pop_front();
  q.inSend++;
  lock.unlock();
  MRESULT result = CallWindowProc(rec->hwnd, rec->msg, rec->mp1, rec->mp2);
  lock.lock();
  q.inSend--;
  rec->result = result;
  FinishSend(*rec);
  Wm::Get().idleCv.notify_all();
  return true;
}

// Whether w's top-level window is being resized by the display.
bool InResize(Wm &wm, const Window &w) {
  HWND top = w.parent == HWND_DESKTOP ? w.hwnd : wm.TopLevel(w.hwnd);
  auto t = wm.Find(top);
  return t && t->resizing;
}

// The window of q that should be painted first: an invalid visible one whose invalid ancestors
// (of the same queue) come first. A window of a tree being resized waits for its next preview;
// *due is lowered to when that is.
HWND PaintCandidate(Wm &wm, Queue &q, HWND filter, Clock::time_point now, Clock::time_point *due) {
  for (HWND h : q.windows) {
    auto w = wm.Find(h);
    if (!w || !w->invalid || w->destroying) continue;
    if (!wm.IsVisible(*w)) {
      w->invalid = false;
      continue;
    }
    HWND best = h;
    for (HWND p = w->parent; IsRealWindow(p);) {
      auto pw = wm.Find(p);
      if (!pw) break;
      if (pw->invalid && pw->queue.get() == &q) best = p;
      p = pw->parent;
    }
    if (!MatchesWindow(wm, best, filter)) continue;
    auto b = best == h ? w : wm.Find(best);
    if (b && InResize(wm, *b) && now < b->paintedAt + kResizePaintEvery) {
      *due = std::min(*due, b->paintedAt + kResizePaintEvery);
      continue;
    }
    if (b) b->paintedAt = now;
    return best;
  }
  return 0;
}

// A new size for a frame being resized waits, like its paints, for the next preview: the frame
// takes the newest size then and paints it at once. Only the last message for the frame waits,
// so nothing overtakes what came before it. Lowers *due to when it is taken.
bool HeldSize(Wm &wm, Queue &q, std::deque<QMSG>::iterator it, Clock::time_point now, Clock::time_point *due) {
  if (it->msg != WMI_SETRECT) return false;
  auto w = wm.Find(it->hwnd);
  if (!w || !w->resizing || now >= w->paintedAt + kResizePaintEvery) return false;
  for (auto later = std::next(it); later != q.posted.end(); ++later)
    if (later->hwnd == it->hwnd) return false;
  *due = std::min(*due, w->paintedAt + kResizePaintEvery);
  return true;
}

// Ends the resizing of q's top-level windows that have had no new size for kResizeQuiet: their
// preview stretches are redrawn filtered and their trees painted again. Lowers *due to when the
// next one ends. Called with the lock held; releases it while it redraws.
void EndQuietResizes(std::unique_lock<std::mutex> &lock, Wm &wm, Queue &q, Clock::time_point now,
                     Clock::time_point *due) {
  std::vector<HWND> ended;
  for (HWND h : q.windows) {
    auto w = wm.Find(h);
    if (!w || !w->resizing) continue;
    if (now < w->resizedAt + kResizeQuiet) {
      *due = std::min(*due, w->resizedAt + kResizeQuiet);
      continue;
    }
    w->resizing = false;
    ended.push_back(h);
  }
  if (ended.empty()) return;
  lock.unlock();
  RefineQuickStretches();
  lock.lock();
  for (HWND h : ended)
    if (auto w = wm.Find(h)) wm.InvalidateLocked(*w, RECTL{0, 0, w->cx, w->cy}, true);
}

enum class Fetch { Message, Quit, None };

// The retrieval loop shared by WinGetMsg, WinPeekMsg and modal loops. Sent messages are
// processed first, then posted ones in order, then WM_PAINT, then WM_TIMER.
Fetch FetchMessage(Queue &q, QMSG *out, HWND filter, ULONG first, ULONG last, bool remove,
                   bool wait, const bool *done) {
  Wm &wm = Wm::Get();
  std::unique_lock<std::mutex> lock(wm.mutex);
  q.inFlight = false;
  wm.idleCv.notify_all();
  for (;;) {
    while (ProcessOneSent(lock, q)) {
      if (done && *done) return Fetch::None;
    }
    Clock::time_point now = Clock::now(), nextDue = Clock::time_point::max();
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!InRange(it->msg, first, last) || !MatchesWindow(wm, it->hwnd, filter)) continue;
      if (HeldSize(wm, q, it, now, &nextDue)) continue;
      *out = *it;
      if (remove) {
        q.posted.erase(it);
        if (out->reserved & KS_VALID) q.keyState = out->reserved & ~KS_VALID;
        q.inFlight = true;
      }
      return out->msg == WM_QUIT ? Fetch::Quit : Fetch::Message;
    }
    if (InRange(WM_PAINT, first, last)) {
      EndQuietResizes(lock, wm, q, now, &nextDue);
      if (HWND h = PaintCandidate(wm, q, filter, now, &nextDue)) {
        *out = QMSG{h, WM_PAINT, nullptr, nullptr, NowMs(), {0, 0}, 0};
        if (remove) q.inFlight = true;
        return Fetch::Message;
      }
    }
    if (InRange(WM_TIMER, first, last)) {
      for (Timer &t : q.timers) {
        if (!MatchesWindow(wm, t.hwnd, filter)) continue;
        if (t.due <= now) {
          *out = QMSG{t.hwnd, WM_TIMER, MPFROMLONG(t.id), nullptr, NowMs(), {0, 0}, 0};
          if (remove) {
            t.due = now + std::chrono::milliseconds(t.interval);
            q.inFlight = true;
          }
          return Fetch::Message;
        }
        nextDue = std::min(nextDue, t.due);
      }
    }
    if (!wait || (done && *done)) return Fetch::None;
    q.blocked++;
    wm.idleCv.notify_all();
    AwaitSignal(lock, q.cv, q.signals, nextDue);
    q.blocked--;
  }
}

static USHORT SystemMenuKey(USHORT vk) {
  switch (vk) {
    case VK_F4: return SC_CLOSE;
    case VK_F5: return SC_RESTORE;
    case VK_F7: return SC_MOVE;
    case VK_F8: return SC_SIZE;
    case VK_F9: return SC_MINIMIZE;
    case VK_F10: return SC_MAXIMIZE;
    default: return 0;
  }
}

// Built-in system keys, after the accelerator tables had their turn: F1 asks for help and
// the system menu's Alt keys give their commands, both addressed to the frame of the focus window.
void TranslateSystemKeys(QMSG *msg) {
  if (msg->msg != WM_CHAR) return;
  USHORT fs = SHORT1FROMMP(msg->mp1);
  USHORT vk = SHORT2FROMMP(msg->mp2);
  if ((fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY)) return;
  ULONG newMsg = 0;
  MPARAM mp1 = nullptr;
  if (vk == VK_F1 && !(fs & (KC_ALT | KC_CTRL | KC_SHIFT))) {
    newMsg = WM_HELP;
  } else if ((fs & KC_ALT) && !(fs & (KC_CTRL | KC_SHIFT)) && SystemMenuKey(vk)) {
    // The system menu's keys: Alt+F4 close, F5 restore, F7 move, F8 size, F9 minimize, F10
    // maximize.
    newMsg = WM_SYSCOMMAND;
    mp1 = MPFROMSHORT(SystemMenuKey(vk));
  } else {
    return;
  }
  HWND frame = 0;
  {
    Wm &wm = Wm::Get();
    std::lock_guard<std::mutex> lock(wm.mutex);
    for (HWND h = msg->hwnd; IsRealWindow(h);) {
      auto w = wm.Find(h);
      if (!w) break;
      if (w->frame) frame = h;
      h = w->parent;
    }
  }
  if (!frame) return;
  msg->hwnd = frame;
  msg->msg = newMsg;
  msg->mp1 = mp1;
  msg->mp2 = MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE);
}

std::shared_ptr<Queue> QueueOf(HAB hab) {
  ThreadState &ts = Current();
  if (!ts.queue || (hab && hab != ts.hab)) return nullptr;
  return ts.queue;
}

BOOL Retrieve(HAB hab, PQMSG pqmsg, HWND filter, ULONG first, ULONG last, bool remove, bool wait) {
  std::shared_ptr<Queue> q = QueueOf(hab);
  if (!q) {
    SetLastError(PMERR_NO_MSG_QUEUE);
    return FALSE;
  }
  if (!pqmsg) {
    SetLastError(PMERR_NULL_POINTER);
    return FALSE;
  }
  for (;;) {
    QMSG msg{};
    Fetch f = FetchMessage(*q, &msg, filter, first, last, remove, wait, nullptr);
    if (f == Fetch::None) return FALSE;
    if (remove && IsInternalMessage(msg.msg)) {
      CallWindowProc(msg.hwnd, msg.msg, msg.mp1, msg.mp2);
      continue;
    }
    if (remove && msg.msg == WM_CHAR) {
      if (!TranslateAccelerator(q->hab, &msg)) TranslateSystemKeys(&msg);
    }
    *pqmsg = msg;
    return f == Fetch::Quit ? FALSE : TRUE;
  }
}

}  // namespace

MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Wm &wm = Wm::Get();
  PFNWP proc = nullptr;
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.Find(hwnd);
    if (!w) return nullptr;
    // The window manager's own messages go to its own procedure.
    proc = IsInternalMessage(msg) ? wm.internalProc : w->proc;
    q = w->queue;
    if (q) q->procDepth++;
  }
  MRESULT result = proc ? proc(hwnd, msg, mp1, mp2) : nullptr;
  if (q) {
    std::lock_guard<std::mutex> lock(wm.mutex);
    q->procDepth--;
    wm.idleCv.notify_all();
  }
  return result;
}

// ---- Posting and sending ---------------------------------------------------------------------

namespace {
BOOL PostTo(std::shared_ptr<Queue> q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2,
            uint32_t keys = 0) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  if (!q || q->destroyed) {
    SetLastError(PMERR_NO_MSG_QUEUE);
    return FALSE;
  }
  QMSG m{hwnd, msg, mp1, mp2, NowMs(), {0, 0}, keys};
  q->posted.push_back(m);
  wm.NotifyQueue(q.get());
  return TRUE;
}
}  // namespace

// ---- Modal loops -----------------------------------------------------------------------------

bool RunModalLoop(bool *done) {
  std::shared_ptr<Queue> q = Current().queue;
  if (!q || !done) return false;
  while (!*done) {
    QMSG msg{};
    Fetch f = FetchMessage(*q, &msg, 0, 0, 0, true, true, done);
    if (f == Fetch::None) continue;
    if (f == Fetch::Quit) {
      WinPostQueueMsg(q->hmq, WM_QUIT, msg.mp1, msg.mp2);
      return false;
    }
    if (IsInternalMessage(msg.msg)) {
      CallWindowProc(msg.hwnd, msg.msg, msg.mp1, msg.mp2);
      continue;
    }
    if (msg.msg == WM_CHAR && !TranslateAccelerator(q->hab, &msg)) TranslateSystemKeys(&msg);
    WinDispatchMsg(q->hab, &msg);
  }
  return true;
}

bool CallOnOwner(HWND hwnd, const std::function<void()> &f) {
  std::function<void()> copy = f;
  {
    Wm &wm = Wm::Get();
    std::lock_guard<std::mutex> lock(wm.mutex);
    if (!wm.Find(hwnd)) return false;
  }
  WinSendMsg(hwnd, WMI_CALL, &copy, nullptr);
  return true;
}

void BeginModal(HWND owner) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  if (auto w = wm.Find(owner)) w->modalDisable++;
}

void EndModal(HWND owner) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  if (auto w = wm.Find(owner))
    if (w->modalDisable > 0) w->modalDisable--;
}

}  // namespace host

HAB WinQueryAnchorBlock(HWND hwnd) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  auto w = wm.Find(hwnd);
  if (w && w->queue) return w->queue->hab;
  return Current().hab;
}


// ---- Posting and sending ---------------------------------------------------------------------

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!hwnd) return PostTo(Current().queue, 0, msg, mp1, mp2);
  std::shared_ptr<Queue> q = QueueOfWindow(hwnd);
  return q ? PostTo(q, hwnd, msg, mp1, mp2) : FALSE;
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::shared_ptr<Queue> q = Wm::Get().queues.Get(hmq);
  if (!q) {
    SetLastError(PMERR_INVALID_HMQ);
    return FALSE;
  }
  return PostTo(q, 0, msg, mp1, mp2);
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Wm &wm = Wm::Get();
  std::shared_ptr<Queue> target;
  std::shared_ptr<Queue> self = Current().queue;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.FindOrFail(hwnd);
    if (!w) return nullptr;
    target = w->queue;
  }
  if (!target || target == self) return CallWindowProc(hwnd, msg, mp1, mp2);

  // Another thread's window: queue the message there and wait, processing what others send
  // to us meanwhile so that two threads sending to each other do not deadlock.
  std::condition_variable ownWake;
  std::atomic<uint64_t> ownSignals{0};
  auto rec = std::make_shared<SendRecord>();
  rec->hwnd = hwnd;
  rec->msg = msg;
  rec->mp1 = mp1;
  rec->mp2 = mp2;
  rec->wake = self ? &self->cv : &ownWake;
  rec->signals = self ? &self->signals : &ownSignals;
  std::unique_lock<std::mutex> lock(wm.mutex);
  if (target->destroyed) return nullptr;
  target->sent.push_back(rec);
  wm.NotifyQueue(target.get());
  while (!rec->done) {
    if (self && ProcessOneSent(lock, *self)) continue;
    if (self) self->blocked++;
    wm.idleCv.notify_all();
    AwaitSignal(lock, *rec->wake, *rec->signals);
    if (self) self->blocked--;
  }
  return rec->result;
}

BOOL WinInSendMsg(HAB) {
  std::shared_ptr<Queue> q = Current().queue;
  if (!q) return FALSE;
  std::lock_guard<std::mutex> lock(Wm::Get().mutex);
  return q->inSend > 0;
}

ULONG WinQueryMsgTime(HAB) { return NowMs(); }

BOOL WinBroadcastMsg(HWND hwndParent, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG rgf) {
  Wm &wm = Wm::Get();
  std::vector<HWND> targets;
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    HWND parent = hwndParent ? hwndParent : HWND_DESKTOP;
    std::vector<HWND> *list = wm.ChildList(parent);
    if (!list) {
      SetLastError(PMERR_INVALID_HWND);
      return FALSE;
    }
    std::vector<HWND> pending(list->begin(), list->end());
    for (size_t i = 0; i < pending.size(); ++i) {
      auto w = wm.Find(pending[i]);
      if (!w) continue;
      if (!(rgf & BMSG_FRAMEONLY) || w->frame) targets.push_back(pending[i]);
      if (rgf & BMSG_DESCENDANTS) pending.insert(pending.end(), w->children.begin(), w->children.end());
    }
  }
  for (HWND h : targets) {
    if (rgf & BMSG_SEND)
      WinSendMsg(h, msg, mp1, mp2);
    else
      WinPostMsg(h, msg, mp1, mp2);
  }
  return TRUE;
}

// ---- Retrieval and dispatch ------------------------------------------------------------------

BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
  BOOL got = Retrieve(hab, pqmsg, hwndFilter, first, last, true, true);
  if (!got && pqmsg && pqmsg->msg != WM_QUIT) *pqmsg = QMSG{};
  return got;
}

BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
  if (!QueueOf(hab)) {
    SetLastError(PMERR_NO_MSG_QUEUE);
    return FALSE;
  }
  QMSG msg{};
  BOOL got = Retrieve(hab, &msg, hwndFilter, first, last, fl & PM_REMOVE, false);
  if (got || msg.msg == WM_QUIT) {
    if (pqmsg) *pqmsg = msg;
    return TRUE;
  }
  return FALSE;
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
  if (!pqmsg || !pqmsg->hwnd) return nullptr;
  Wm &wm = Wm::Get();
  uint64_t paintsBefore = 0;
  bool preview = false;
  if (pqmsg->msg == WM_PAINT) {
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.Find(pqmsg->hwnd);
    if (w) paintsBefore = w->paints;
    preview = w && InResize(wm, *w);
  }
  if (preview) SetQuickStretches(true);
  MRESULT result = CallWindowProc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
  if (preview) SetQuickStretches(false);
  if (pqmsg->msg == WM_PAINT) {
    // A procedure that neither painted nor validated would get WM_PAINT forever.
    std::lock_guard<std::mutex> lock(wm.mutex);
    auto w = wm.Find(pqmsg->hwnd);
    if (w && w->paints == paintsBefore) w->invalid = false;
  }
  return result;
}

// ---- Timers ----------------------------------------------------------------------------------

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  return WithWindow(hwnd, ULONG(0), [&](Wm &wm, Window &w) -> ULONG {
    if (!w.queue) {
      SetLastError(PMERR_INVALID_HWND);
      return 0;
    }
    auto &timers = w.queue->timers;
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(dtTimeout);
    for (Timer &t : timers) {
      if (t.hwnd == hwnd && t.id == idTimer) {
        t.interval = dtTimeout;
        t.due = due;
        wm.NotifyQueue(w.queue.get());
        return idTimer;
      }
    }
    timers.push_back(Timer{hwnd, idTimer, dtTimeout, due});
    wm.NotifyQueue(w.queue.get());
    return idTimer;
  });
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
  return WithWindow(hwnd, BOOL(FALSE), [&](Wm &, Window &w) -> BOOL {
    if (!w.queue) {
      SetLastError(PMERR_INVALID_HWND);
      return FALSE;
    }
    auto &timers = w.queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer &t) { return t.hwnd == hwnd && t.id == idTimer; });
    if (it == timers.end()) return FALSE;
    timers.erase(it);
    return TRUE;
  });
}
