// Anchor blocks and message queues: a thread's start and end with the window manager. The first
// anchor block brings up the display, the system classes and the window manager's own messages.
#include <atomic>

#include "display/display.h"
#include "internal/draw.h"
#include "internal/services.h"
#include "internal/wm.h"
#include "wm/state.h"

using namespace host;

namespace host {

namespace {

std::atomic<uint32_t> nextTid{1};

// Held while the display starts or stops.
std::mutex &StartMutex() {
  static std::mutex *m = new std::mutex;
  return *m;
}
thread_local TID threadId = 0;

TID CurrentTid() {
  if (!threadId) threadId = nextTid++;
  return threadId;
}

}  // namespace

}  // namespace host

HAB WinInitialize(ULONG) {
  ThreadState &ts = Current();
  if (ts.hab) return ts.hab;
  {
    // Threads that start together wait for the first one to bring the display and the system
    // classes up.
    std::lock_guard<std::mutex> init(StartMutex());
    Wm &wm = Wm::Get();
    bool first;
    {
      std::lock_guard<std::mutex> lock(wm.mutex);
      first = wm.anchors++ == 0;
    }
    if (first) {
      PrepareUiFont();
      Display::Get().Start();
      SIZEL size = Display::Get().DesktopSize();
      bool hasWm = Display::Get().HasWindowManager();
      bool registerNow;
      {
        std::lock_guard<std::mutex> lock(wm.mutex);
        wm.desktop = size;
        wm.windowManager = hasWm;
        wm.internalProc = InternalProc;
        registerNow = !wm.controlsRegistered;
        wm.controlsRegistered = true;
      }
      if (registerNow) {
        RegisterFrameClasses();
        RegisterControlClasses();
      }
    }
  }
  ts.hab = (HAB)(0x10000u | CurrentTid());
  return ts.hab;
}

BOOL WinTerminate(HAB hab) {
  ThreadState &ts = Current();
  if (!hab || hab != ts.hab) {
    SetLastError(PMERR_INVALID_HAB);
    return FALSE;
  }
  if (ts.queue) WinDestroyMsgQueue(ts.queue->hmq);
  ts.hab = 0;
  std::lock_guard<std::mutex> init(StartMutex());
  bool last;
  {
    Wm &wm = Wm::Get();
    std::lock_guard<std::mutex> lock(wm.mutex);
    last = --wm.anchors == 0;
  }
  if (last) Display::Get().Stop();
  return TRUE;
}

ERRORID WinGetLastError(HAB) {
  ERRORID e = LastError();
  SetLastError(0);
  return e;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
  ThreadState &ts = Current();
  if (!hab || hab != ts.hab) {
    SetLastError(PMERR_INVALID_HAB);
    return NULLHANDLE;
  }
  if (ts.queue) {
    SetLastError(PMERR_QUEUE_ALREADY_EXISTS);
    return NULLHANDLE;
  }
  auto q = std::make_shared<Queue>();
  q->hab = hab;
  q->tid = CurrentTid();
  q->hmq = Wm::Get().queues.Add(q);
  {
    Wm &wm = Wm::Get();
    std::lock_guard<std::mutex> lock(wm.mutex);
    wm.allQueues.push_back(q);
  }
  ts.queue = q;
  return q->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
  ThreadState &ts = Current();
  if (!ts.queue || ts.queue->hmq != hmq) {
    SetLastError(PMERR_INVALID_HMQ);
    return FALSE;
  }
  // Windows still owned by the queue go with it.
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> lock(Wm::Get().mutex);
    owned = ts.queue->windows;
  }
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) WinDestroyWindow(*it);
  Wm &wm = Wm::Get();
  {
    std::lock_guard<std::mutex> lock(wm.mutex);
    Queue &q = *ts.queue;
    q.destroyed = true;
    for (auto &rec : q.sent) FinishSend(*rec);  // senders waiting on us get 0
    q.sent.clear();
    q.posted.clear();
    q.timers.clear();
    auto &all = wm.allQueues;
    all.erase(std::remove(all.begin(), all.end(), ts.queue), all.end());
    wm.idleCv.notify_all();
  }
  wm.queues.Remove(hmq);
  ts.queue.reset();
  return TRUE;
}

BOOL WinCancelShutdown(HMQ hmq, BOOL) {
  if (!Wm::Get().queues.Get(hmq)) {
    SetLastError(PMERR_INVALID_HMQ);
    return FALSE;
  }
  return TRUE;  // there is no system shutdown to take part in
}
