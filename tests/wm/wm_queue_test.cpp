// Queues across threads: message order, cross-thread sends, synchronous painting from workers,
// WM_QUIT, broadcast and errors.
#include <cstdio>
#include <cstdlib>

#include "internal/wm.h"
#include "wm/state.h"

#include "wm_fixture.h"

using namespace wmtest;

namespace {

Log gLog;
std::atomic<std::thread::id> gPaintThread;

MRESULT EXPENTRY LogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  char line[64];
  switch (msg) {
    case WM_USER + 1:
    case WM_USER + 2:
    case WM_USER + 3:
      std::snprintf(line, sizeof line, "user%lu:%lu", (unsigned long)(msg - WM_USER),
                    (unsigned long)LONGFROMMP(mp1));
      gLog.Add(line);
      return MRFROMLONG(LONGFROMMP(mp1) * 2);
    case WM_PAINT: {
      gLog.Add("paint");
      gPaintThread = std::this_thread::get_id();
      RECTL r;
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_REALIZEPALETTE:
      gLog.Add("realize");
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class QueueTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    gLog.Clear();
    WinRegisterClass(hab, "wmtest.log", LogProc, 0, 0);
  }
  HWND MakeWindow(HWND parent = HWND_DESKTOP, ULONG style = WS_VISIBLE) {
    return WinCreateWindow(parent, "wmtest.log", "log", style, 0, 0, 50, 40, 0, HWND_TOP, 1,
                           nullptr, nullptr);
  }
  // Dispatches everything waiting, then stops.
  void Drain() {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  }
};

TEST_F(QueueTest, PostedMessagesComeInOrderAndPaintComesAfterThem) {
  HWND w = MakeWindow();
  Drain();
  gLog.Clear();
  WinInvalidateRect(w, nullptr, FALSE);
  for (int i = 0; i < 3; ++i) WinPostMsg(w, WM_USER + 1, MPFROMLONG(i), nullptr);
  WinPostMsg(w, WM_USER + 2, MPFROMLONG(9), nullptr);
  Drain();
  EXPECT_EQ(gLog.Get(), (std::vector<std::string>{"user1:0", "user1:1", "user1:2", "user2:9", "paint"}));
  WinDestroyWindow(w);
}

TEST_F(QueueTest, QuitEndsGetMsgAndFiltersSelectMessages) {
  HWND w = MakeWindow();
  Drain();
  WinPostMsg(w, WM_USER + 1, MPFROMLONG(1), nullptr);
  WinPostMsg(w, WM_USER + 3, MPFROMLONG(3), nullptr);
  QMSG q;
  ASSERT_TRUE(WinGetMsg(hab, &q, 0, WM_USER + 3, WM_USER + 3));
  EXPECT_EQ(q.msg, ULONG(WM_USER + 3));
  ASSERT_TRUE(WinPeekMsg(hab, &q, w, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(q.msg, ULONG(WM_USER + 1));
  ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, ULONG(WM_USER + 1));
  WinPostMsg(w, WM_QUIT, nullptr, nullptr);
  EXPECT_FALSE(WinGetMsg(hab, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, ULONG(WM_QUIT));
  WinDestroyWindow(w);
}

TEST_F(QueueTest, SendFromWorkerIsProcessedByOwnerInsideGetMsg) {
  HWND w = MakeWindow();
  Drain();
  gLog.Clear();
  std::atomic<long> result{0};
  std::thread worker = QueueThread([&] {
    result = LONGFROMMR(WinSendMsg(w, WM_USER + 1, MPFROMLONG(21), nullptr));
    WinPostMsg(w, WM_QUIT, nullptr, nullptr);
  });
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
  worker.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(gLog.Count("user1:21"), 1u);
  WinDestroyWindow(w);
}

// Two threads that send to each other at once: each processes the other's message while it
// waits for its own, so neither blocks for ever.
TEST_F(QueueTest, CrossedSendsDoNotDeadlock) {
  HWND mine = MakeWindow();
  Drain();
  HWND theirs = 0;
  UiThread ui([&](HAB h) {
    WinRegisterClass(h, "wmtest.log", LogProc, 0, 0);
    theirs = WinCreateWindow(HWND_OBJECT, "wmtest.log", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 2, nullptr,
                             nullptr);
  });
  std::atomic<long> fromUi{0};
  // The UI thread sends to our window from inside a message we send to it.
  ui.Run([&] { fromUi = LONGFROMMR(WinSendMsg(mine, WM_USER + 2, MPFROMLONG(5), nullptr)); });
  EXPECT_EQ(fromUi, 10);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(theirs, WM_USER + 3, MPFROMLONG(7), nullptr)), 14);
  EXPECT_EQ(gLog.Count("user2:5"), 1u);
  ui.Quit();
  WinDestroyWindow(mine);
}

// A worker invalidates a window of the UI thread and updates it: the paint runs on the UI
// thread, and WinUpdateWindow returns only after it.
TEST_F(QueueTest, UpdateWindowFromWorkerPaintsOnOwnerThreadBeforeReturning) {
  HWND w = 0;
  std::thread::id uiId;
  UiThread ui([&](HAB h) {
    WinRegisterClass(h, "wmtest.log", LogProc, 0, 0);
    w = WinCreateWindow(HWND_DESKTOP, "wmtest.log", "", WS_VISIBLE, 0, 0, 30, 30, 0, HWND_TOP, 1,
                        nullptr, nullptr);
    uiId = std::this_thread::get_id();
  });
  ASSERT_TRUE(host::testing::WaitIdle());
  gLog.Clear();
  std::thread worker = QueueThread([&] {
    WinInvalidateRect(w, nullptr, FALSE);
    WinUpdateWindow(w);
    gLog.Add("updated");
  });
  worker.join();
  EXPECT_EQ(gLog.Get(), (std::vector<std::string>{"paint", "updated"}));
  EXPECT_EQ(gPaintThread.load(), uiId);
}

// A worker that waits on a mutex the paint does not need neither blocks the paint nor keeps
// the window system from becoming idle.
TEST_F(QueueTest, WorkerBlockedOnMutexDoesNotHoldUpPainting) {
  HWND w = 0;
  UiThread ui([&](HAB h) {
    WinRegisterClass(h, "wmtest.log", LogProc, 0, 0);
    w = WinCreateWindow(HWND_DESKTOP, "wmtest.log", "", WS_VISIBLE, 0, 0, 30, 30, 0, HWND_TOP, 1,
                        nullptr, nullptr);
  });
  ASSERT_TRUE(host::testing::WaitIdle());
  std::mutex held;
  std::unique_lock<std::mutex> hold(held);
  std::atomic<bool> workerHasQueue{false};
  std::thread worker = QueueThread([&] {
    workerHasQueue = true;
    std::lock_guard<std::mutex> wait(held);
  });
  while (!workerHasQueue) std::this_thread::yield();
  gLog.Clear();
  WinInvalidateRect(w, nullptr, FALSE);
  EXPECT_TRUE(host::testing::WaitIdle());
  EXPECT_EQ(gLog.Count("paint"), 1u);
  hold.unlock();
  worker.join();
}

// A thread inside a modal loop (a dialog, a message box) still answers other threads' sends,
// and the loop ends when the flag it watches is set from a procedure.
TEST_F(QueueTest, ModalLoopProcessesSentMessagesUntilDone) {
  HWND w = MakeWindow(HWND_OBJECT, 0);
  bool done = false;
  std::atomic<long> answer{0};
  std::thread worker = QueueThread([&] {
    answer = LONGFROMMR(WinSendMsg(w, WM_USER + 1, MPFROMLONG(4), nullptr));
    host::CallOnOwner(w, [&] { done = true; });
  });
  EXPECT_TRUE(host::RunModalLoop(&done));
  worker.join();
  EXPECT_EQ(answer, 8);
  WinPostMsg(w, WM_QUIT, nullptr, nullptr);
  bool never = false;
  EXPECT_FALSE(host::RunModalLoop(&never));  // WM_QUIT ends it and stays for the outer loop
  QMSG q;
  EXPECT_FALSE(WinGetMsg(hab, &q, 0, 0, 0));
  WinDestroyWindow(w);
}

// Threads that connect at the same moment all find the system classes registered: the first
// brings the display up while the others wait.
TEST(StartTest, ThreadsConnectingTogetherCanAllCreateFrames) {
  std::atomic<int> go{0}, frames{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      go++;
      while (go < 4) std::this_thread::yield();
      HAB hab = WinInitialize(0);
      HMQ hmq = WinCreateMsgQueue(hab, 0);
      ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
      HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "t", 0, 0, 1, nullptr);
      if (frame) frames++;
      WinDestroyWindow(frame);
      WinDestroyMsgQueue(hmq);
      WinTerminate(hab);
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(frames, 4);
}

TEST(DesktopTest, HeadlessDesktopSizeComesFromTheSetting) {
  setenv("VIMORA_DESKTOP_SIZE", "800x600", 1);
  HAB hab = WinInitialize(0);
  RECTL r;
  WinQueryWindowRect(HWND_DESKTOP, &r);
  EXPECT_EQ(r.xRight, 800);
  EXPECT_EQ(r.yTop, 600);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 800);
  EXPECT_EQ(host::testing::DisplayName(), "headless");
  WinTerminate(hab);
  unsetenv("VIMORA_DESKTOP_SIZE");
}

// A worker that holds a lock the UI thread waits for may still retitle, invalidate and focus
// the UI thread's windows: none of these waits for the UI thread.
TEST_F(QueueTest, WorkerUpdatesWindowsOfAThreadThatWaitsForIt) {
  HWND w = 0, other = 0;
  UiThread ui([&](HAB h) {
    WinRegisterClass(h, "wmtest.log", LogProc, 0, 0);
    w = WinCreateWindow(HWND_DESKTOP, "wmtest.log", "old", WS_VISIBLE, 0, 0, 30, 30, 0, HWND_TOP, 1,
                        nullptr, nullptr);
    other = WinCreateWindow(w, "wmtest.log", "", WS_VISIBLE, 0, 0, 5, 5, 0, HWND_TOP, 2, nullptr, nullptr);
  });
  ASSERT_TRUE(host::testing::WaitIdle());
  std::mutex image;
  std::unique_lock<std::mutex> held(image);
  std::atomic<bool> uiWaiting{false};
  std::thread blocker([&] {
    ui.Run([&] {
      uiWaiting = true;
      std::lock_guard<std::mutex> wait(image);  // as a paint waits for the image lock
    });
  });
  while (!uiWaiting) std::this_thread::yield();
  WinSetWindowText(w, "new");
  WinInvalidateRect(w, nullptr, TRUE);
  WinSetFocus(HWND_DESKTOP, other);
  WinPostMsg(w, WM_USER + 1, MPFROMLONG(1), nullptr);
  char text[16];
  WinQueryWindowText(w, sizeof text, text);
  EXPECT_STREQ(text, "new");
  held.unlock();
  blocker.join();
  EXPECT_TRUE(host::testing::WaitIdle());
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), other);
}

TEST_F(QueueTest, BroadcastPostReachesDescendants) {
  HWND top = MakeWindow();
  HWND child = MakeWindow(top);
  Drain();
  gLog.Clear();
  EXPECT_EQ(BMSG_POST | BMSG_DESCENDANTS, 4);
  EXPECT_TRUE(WinBroadcastMsg(HWND_DESKTOP, WM_REALIZEPALETTE, nullptr, nullptr,
                              BMSG_POST | BMSG_DESCENDANTS));
  EXPECT_EQ(gLog.Count("realize"), 0u);  // posted, not sent
  Drain();
  EXPECT_EQ(gLog.Count("realize"), 2u);
  EXPECT_EQ(LONGFROMMR(WinDefWindowProc(child, WM_REALIZEPALETTE, nullptr, nullptr)), 0u);
  WinDestroyWindow(top);
}

TEST_F(QueueTest, StaleHandlesFailWithAnError) {
  HWND w = MakeWindow();
  WinDestroyWindow(w);
  EXPECT_FALSE(WinPostMsg(w, WM_USER + 1, nullptr, nullptr));
  EXPECT_EQ(WinGetLastError(hab), ERRORID(PMERR_INVALID_HWND));
  EXPECT_EQ(WinSendMsg(w, WM_USER + 1, nullptr, nullptr), nullptr);
  EXPECT_FALSE(WinSetWindowPos(w, 0, 0, 0, 1, 1, SWP_SIZE));
  EXPECT_EQ(WinQueryWindowULong(w, QWL_STYLE), 0u);
  EXPECT_FALSE(WinSetWindowText(0x12345678, "x"));
  EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "no such class", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0,
                            nullptr, nullptr),
            NULLHANDLE);
}

// The window manager's own messages never reach a procedure, whichever way they come; the
// private messages the host's dialogs number just past them do, posted or sent, in the message
// loop and in a modal one.
TEST_F(QueueTest, OnlyTheWindowManagersOwnMessagesAreKeptFromProcedures) {
  static Log seen;
  seen.Clear();
  auto proc = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg >= host::WMI_FIRST && msg <= 0x0FFF) {
      char line[32];
      std::snprintf(line, sizeof line, "%04lX:%ld", (unsigned long)msg, (long)LONGFROMMP(mp1));
      seen.Add(line);
      return MRFROMLONG(1);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  };
  WinRegisterClass(hab, "wmtest.private", proc, 0, 0);
  HWND w = WinCreateWindow(HWND_OBJECT, "wmtest.private", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1,
                           nullptr, nullptr);
  ASSERT_NE(w, NULLHANDLE);
  const ULONG kDialogOwn = 0x0F40;  // the file dialog's first private message
  WinPostMsg(w, host::WMI_END, MPFROMLONG(1), nullptr);
  WinPostMsg(w, kDialogOwn, MPFROMLONG(2), nullptr);
  WinPostMsg(w, host::WMI_UPDATE, nullptr, nullptr);
  QMSG q;
  while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  char past[16];
  std::snprintf(past, sizeof past, "%04lX:1", (unsigned long)host::WMI_END);
  EXPECT_EQ(seen.Get(), (std::vector<std::string>{past, "0F40:2"}));

  seen.Clear();
  bool done = false;
  std::thread worker = QueueThread([&] {
    WinSendMsg(w, kDialogOwn, MPFROMLONG(3), nullptr);
    WinPostMsg(w, kDialogOwn + 1, MPFROMLONG(4), nullptr);
    WinUpdateWindow(w);  // sends the window manager's own update
    host::CallOnOwner(w, [&] { done = true; });
  });
  EXPECT_TRUE(host::RunModalLoop(&done));
  worker.join();
  EXPECT_EQ(seen.Get(), (std::vector<std::string>{"0F40:3", "0F41:4"}));
  WinDestroyWindow(w);
}

TEST_F(QueueTest, PackingMacrosRoundTrip) {
  MPARAM mp = MPFROM2SHORT(0x1234, 0xFFFE);
  EXPECT_EQ(SHORT1FROMMP(mp), 0x1234);
  EXPECT_EQ(SHORT2FROMMP(mp), 0xFFFE);
  mp = MPFROMSH2CH(0x0102, 3, 4);
  EXPECT_EQ(SHORT1FROMMP(mp), 0x0102);
  EXPECT_EQ(CHAR3FROMMP(mp), 3);
  EXPECT_EQ(CHAR4FROMMP(mp), 4);
}

}  // namespace
