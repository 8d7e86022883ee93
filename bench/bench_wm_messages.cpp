// Posted-message round trip between two threads: the main thread posts to a window of a worker
// thread, whose procedure posts the answer back to a window of the main thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "host.h"

namespace {

// Measures the time a message takes to reach another thread's queue and be answered. The main
// thread stores its window here before the worker starts, so EchoProc can read it without a lock.
// Each iteration posts one message and waits for its echo, and WM_QUIT ends the worker before the
// main queue is torn down.
HWND mainWindow = NULLHANDLE;

MRESULT EXPENTRY EchoProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_USER) {
    WinPostMsg(mainWindow, WM_USER + 1, mp1, nullptr);
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY SinkProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void BM_PostedRoundTrip(benchmark::State &state) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "bench.sink", SinkProc, 0, 0);
  mainWindow = WinCreateWindow(HWND_OBJECT, "bench.sink", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
  std::atomic<HWND> echo{0};
  std::atomic<HMQ> workerQueue{0};
  std::thread worker([&] {
    HAB h = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(h, 0);
    WinRegisterClass(h, "bench.echo", EchoProc, 0, 0);
    echo = WinCreateWindow(HWND_OBJECT, "bench.echo", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    workerQueue = q;
    QMSG m;
    while (WinGetMsg(h, &m, 0, 0, 0)) WinDispatchMsg(h, &m);
    WinDestroyMsgQueue(q);
    WinTerminate(h);
  });
  while (!echo) std::this_thread::yield();
  QMSG m;
  for (auto _ : state) {
    WinPostMsg(echo, WM_USER, MPFROMLONG(1), nullptr);
    // The filter admits only the echo, so another message queued for this thread does not end the
    // iteration early.
    WinGetMsg(hab, &m, 0, WM_USER + 1, WM_USER + 1);
  }
  state.SetItemsProcessed(state.iterations());
  // Echoes come from the worker's message loop, which starts after workerQueue is stored, so a
  // completed round trip means the handle is set.
  WinPostQueueMsg(workerQueue, WM_QUIT, nullptr, nullptr);
  worker.join();
  WinDestroyWindow(mainWindow);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}
// Much of a round trip is spent waiting for the other thread, which this thread's CPU time would
// leave out.
BENCHMARK(BM_PostedRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
