// The window manager's inner state: queues, windows, classes. One lock (Wm::mutex) guards all of
// it; window procedures are always called with the lock released.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_win.h"
#include "internal/controls.h"
#include "internal/handles.h"
#include "internal/services.h"
#include "internal/surface.h"

namespace host {

// Messages the window manager posts or sends to itself; InternalProc handles them on the owner
// thread and no window procedure ever sees one.
enum : ULONG {
  WMI_FIRST = 0x0F00,
  WMI_SETRECT = 0x0F00,  // from the display (posted): mp1 lower-left corner, mp2 size
  WMI_STATE,             // from the display (posted): mp1 WMI_STATE_*
  WMI_ACTIVATE,          // a click or the display activates the top-level window (posted):
                         // mp1 WMI_ACTIVATE_*
  WMI_UPDATE,            // WinUpdateWindow from another thread (sent)
  WMI_DESTROY,           // WinDestroyWindow from another thread (sent)
  WMI_CALL,              // mp1 std::function<void()>*: run on the owner thread (sent)
  WMI_END                // past the last; the rest up to 0x0FFF the dialogs number their own
};
enum : LONG { WMI_STATE_MINIMIZED = 0, WMI_STATE_MAXIMIZED = 1, WMI_STATE_RESTORED = 2 };
enum : LONG {
  WMI_ACTIVATE_GAINED = 0,  // the frame is to become the active one, or take the focus back
  WMI_ACTIVATE_LOST = 1     // the screen's focus went to another application
};
inline bool IsInternalMessage(ULONG msg) { return msg >= WMI_FIRST && msg < WMI_END; }

// A handle that can name a window: not zero and not one of the values HWND_DESKTOP, HWND_OBJECT,
// HWND_TOP and HWND_BOTTOM.
inline bool IsRealWindow(HWND hwnd) { return hwnd > HWND_BOTTOM; }

// Private SWP_ bit: the change comes from the display, so it is not echoed back.
constexpr ULONG SWPI_FROMDISPLAY = 0x80000000;

using Clock = std::chrono::steady_clock;

// Two downs of a button make a double click within this time and distance (input.cpp), as the
// system values say (system.cpp).
constexpr uint32_t kDoubleClickMs = 500;
constexpr LONG kDoubleClickDistance = 4;

struct Window;

struct SendRecord {
  HWND hwnd = 0;
  ULONG msg = 0;
  MPARAM mp1 = nullptr, mp2 = nullptr;
  MRESULT result = nullptr;
  bool done = false;
  std::condition_variable *wake = nullptr;  // the sender's
  std::atomic<uint64_t> *signals = nullptr; // the sender's, bumped with every notification of wake
};

// While the display keeps resizing a window (a new size within kResizeQuiet of the last), its
// tree paints the newest size as a preview at most every kResizePaintEvery, and once no new size
// has come for kResizeQuiet it is refined and painted in full: a drag of the border costs a few
// cheap paints, not one full paint per step, while a single change of size paints in full.
constexpr auto kResizePaintEvery = std::chrono::milliseconds(66);
constexpr auto kResizeQuiet = std::chrono::milliseconds(120);

struct Timer {
  HWND hwnd;
  ULONG id;
  ULONG interval;
  Clock::time_point due;
};

struct Queue {
  HMQ hmq = 0;
  HAB hab = 0;
  TID tid = 0;
  std::deque<QMSG> posted;
  std::deque<std::shared_ptr<SendRecord>> sent;
  std::vector<Timer> timers;
  std::condition_variable cv;
  // Bumped under the lock with every notification of cv, so that a waiter may spin on it
  // briefly before sleeping.
  std::atomic<uint64_t> signals{0};
  std::vector<HWND> windows;  // in creation order
  // Idle accounting (testing.h): a message handed out and not yet followed by the next
  // retrieval, window procedures running, and whether the thread is blocked waiting.
  bool inFlight = false;
  int procDepth = 0;
  int blocked = 0;
  int inSend = 0;        // processing a message sent by another thread
  uint32_t keyState = 0; // KS_* bits as of the message being processed
  bool destroyed = false;
};

// Key-state snapshot bits carried in QMSG.reserved of input messages.
enum : uint32_t {
  KS_BUTTON1 = 1, KS_BUTTON2 = 2, KS_BUTTON3 = 4, KS_SHIFT = 8, KS_CTRL = 16, KS_ALT = 32,
  KS_VALID = 0x80000000u
};

struct WindowClass {
  std::string name;
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG cbData = 0;
};

struct FrameData {
  ULONG fcf = 0;
  HMODULE hmod = 0;
  ULONG resId = 0;
  RECTL restore{};       // x, y, cx, cy as left, bottom, right = cx, top = cy
  bool restoreSet = false;
  POINTL minPos{};
  bool minPosSet = false;
  IconImage icon;
  bool active = false;
  bool fullScreen = false;  // WinSetFullScreen: the client alone covers the frame, no border
  bool fullScreenFromMaximized = false;  // maximized again on leaving full screen
};

struct Window {
  HWND hwnd = 0;
  std::shared_ptr<WindowClass> cls;
  PFNWP proc = nullptr;
  std::shared_ptr<Queue> queue;
  HWND parent = 0;
  HWND owner = 0;
  std::vector<HWND> children;  // bottom to top
  LONG x = 0, y = 0, cx = 0, cy = 0;
  ULONG style = 0;
  ULONG id = 0;
  std::string text;
  std::vector<uint8_t> words;
  bool invalid = false;
  RECTL update{};
  int painting = 0;
  RECTL paintRect{};
  uint64_t paints = 0;  // WinBeginPaint calls, to tell whether WM_PAINT validated
  std::shared_ptr<Surface> surface;  // top-level windows
  std::unique_ptr<FrameData> frame;
  int modalDisable = 0;
  bool destroying = false;
  bool popup = false;
  // A top-level window that the display keeps resizing (a drag of its border), and when the
  // display last changed its size. Every window: when it was last handed WM_PAINT.
  bool resizing = false;
  Clock::time_point resizedAt{}, paintedAt{};
};

struct PointerShape {
  LONG sys = 0;  // SPTR_*
};

struct SwitchEntry {
  SWCNTRL data{};
};

class Wm {
 public:
  static Wm &Get();  // tree.cpp

  std::mutex mutex;
  std::condition_variable idleCv;  // any queue changed state
  HandleTable<Window> windows{HandleType::Window};
  HandleTable<Queue> queues{HandleType::Queue};
  HandleTable<PointerShape> pointers{HandleType::Pointer};
  HandleTable<SwitchEntry> switches{HandleType::Switch};
  std::map<std::string, std::shared_ptr<WindowClass>> classes;
  std::vector<HWND> desktopChildren;  // bottom to top
  std::vector<HWND> objectChildren;
  std::vector<std::shared_ptr<Queue>> allQueues;
  int anchors = 0;
  bool controlsRegistered = false;
  HWND focus = 0, active = 0, capture = 0;
  HPOINTER pointer = 0;
  HPOINTER sysPointers[16] = {};
  int alarms = 0;
  int shellCount = 0;
  uint32_t physKeys = 0;  // KS_* as the input stands now
  SIZEL desktop{1280, 1024};
  POINTL pointerPos{0, 0};  // desktop coordinates
  struct Drag {
    HWND frame = 0;
    int edges = 0;  // 0 move; else DRAG_* bits
    POINTL start{};
    RECTL rect{};  // x, y, cx, cy at the start
  } drag;
  // The pointer on the desktop as the screen has it now (a drag follows it: pointerPos is
  // reckoned from a window origin that the drag itself may have moved since the event).
  POINTL dragPointer{0, 0};
  // Where button 1 last went down, in the same terms: a drag starts there, however late its
  // owner reads the press (the pointer may have moved on meanwhile).
  POINTL pressPointer{0, 0};
  bool windowManager = false;
  // Handles the WMI_* messages: InternalProc (messages.cpp), set by the first WinInitialize
  // (anchor.cpp). The queues call it as they call window procedures.
  PFNWP internalProc = nullptr;

  // Locked helpers (tree.cpp).
  std::shared_ptr<Window> Find(HWND hwnd) { return IsRealWindow(hwnd) ? windows.Get(hwnd) : nullptr; }
  // Find that sets PMERR_INVALID_HWND when there is no such window.
  std::shared_ptr<Window> FindOrFail(HWND hwnd) {
    std::shared_ptr<Window> w = Find(hwnd);
    if (!w) SetLastError(PMERR_INVALID_HWND);
    return w;
  }
  std::vector<HWND> *ChildList(HWND parent);
  bool IsVisible(const Window &w);   // itself and every ancestor up to the desktop
  bool IsEnabled(const Window &w);   // neither it nor an ancestor disabled
  HWND TopLevel(HWND hwnd);
  bool IsDescendant(HWND hwnd, HWND ancestor);  // hwnd is ancestor or lies below it
  POINTL OriginInTop(const Window &w);  // lower-left corner in top-level coordinates
  POINTL OriginOnDesktop(const Window &w);
  void InvalidateLocked(Window &w, const RECTL &rect, bool includeChildren);
  POINTL Origin(const Window &w, bool withTop);
  void NotifyQueue(Queue *q) {
    if (q) {
      q->signals.fetch_add(1, std::memory_order_release);
      q->cv.notify_all();
    }
    idleCv.notify_all();
  }
};

// Runs f(wm, window) under the lock; an invalid handle sets PMERR_INVALID_HWND and gives fail.
template <typename R, typename F>
R WithWindow(HWND hwnd, R fail, F &&f) {
  Wm &wm = Wm::Get();
  std::lock_guard<std::mutex> lock(wm.mutex);
  std::shared_ptr<Window> w = wm.FindOrFail(hwnd);
  if (!w) return fail;
  return f(wm, *w);
}

// The queue that owns hwnd (nullptr, with PMERR_INVALID_HWND, for an invalid window).
inline std::shared_ptr<Queue> QueueOfWindow(HWND hwnd) {
  return WithWindow(hwnd, std::shared_ptr<Queue>(), [](Wm &, Window &w) { return w.queue; });
}

// Thread state: the calling thread's anchor block and queue.
struct ThreadState {
  HAB hab = 0;
  std::shared_ptr<Queue> queue;
};
ThreadState &Current();  // tree.cpp

// Calls a window procedure on the calling thread with the lock released (queue.cpp).
MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Lets the sender waiting on rec go on; lock held (queue.cpp).
void FinishSend(SendRecord &rec);

// The procedure of the window manager's own messages, WMI_* (messages.cpp).
MRESULT EXPENTRY InternalProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Creates the system classes (frame and its controls) (frame.cpp).
void RegisterFrameClasses();
// Frame creation support (frame.cpp).
void CreateFrameControls(HWND frame, const FRAMECDATA &data);
void LayoutFrame(HWND frame);
void ShellPosition(SWP *swp);

// Paint one window now on the calling thread (its owner): WM_PAINT for it and each invalid
// descendant, parents first (paint.cpp).
void PaintNow(HWND hwnd);

// Input routing (input.cpp): the display thread and testing.h both come here.
struct BackendEvent;
void RouteEvent(HWND top, const BackendEvent &event, uint32_t timeMs);

// Rectangle helpers.
inline bool RectEmpty(const RECTL &r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }
inline RECTL Intersect(const RECTL &a, const RECTL &b) {
  RECTL r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
          std::min(a.yTop, b.yTop)};
  if (RectEmpty(r)) r = RECTL{0, 0, 0, 0};
  return r;
}
inline RECTL Union(const RECTL &a, const RECTL &b) {
  if (RectEmpty(a)) return b;
  if (RectEmpty(b)) return a;
  return RECTL{std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom),
               std::max(a.xRight, b.xRight), std::max(a.yTop, b.yTop)};
}
inline RECTL Offset(RECTL r, LONG dx, LONG dy) {
  r.xLeft += dx, r.xRight += dx, r.yBottom += dy, r.yTop += dy;
  return r;
}

uint32_t NowMs();  // tree.cpp

}  // namespace host
