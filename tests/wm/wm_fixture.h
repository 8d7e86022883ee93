// Shared fixture of the window-manager tests: a UI thread with its own anchor block, queue and
// message loop, so that the test thread can inject input and wait for idle as a user would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "testing.h"

namespace wmtest {

// A message log that window procedures append to from any thread.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void Add(const std::string &s) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(s);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
  }
  size_t Count(const std::string &s) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (auto &l : lines) n += l == s;
    return n;
  }
};

// A thread with its own anchor block and queue around body, as the program's workers have.
inline std::thread QueueThread(std::function<void()> body) {
  return std::thread([body] {
    HAB h = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(h, 0);
    body();
    WinDestroyMsgQueue(q);
    WinTerminate(h);
  });
}

// Runs setup on a new thread with an anchor block and queue, then its message loop until
// WM_QUIT; Run() runs a function there (by a blocking send) and returns when it is done.
class UiThread {
 public:
  explicit UiThread(std::function<void(HAB)> setup) {
    thread_ = std::thread([this, setup] {
      hab_ = WinInitialize(0);
      hmq_ = WinCreateMsgQueue(hab_, 0);
      WinRegisterClass(hab_, "wmtest.runner", RunnerProc, 0, 0);
      runner_ = WinCreateWindow(HWND_OBJECT, "wmtest.runner", nullptr, 0, 0, 0, 0, 0, 0, HWND_TOP,
                                0, nullptr, nullptr);
      setup(hab_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = true;
      }
      cv_.notify_all();
      QMSG qmsg;
      while (WinGetMsg(hab_, &qmsg, 0, 0, 0)) WinDispatchMsg(hab_, &qmsg);
      WinDestroyMsgQueue(hmq_);
      WinTerminate(hab_);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return ready_; });
  }
  ~UiThread() { Quit(); }

  void Quit() {
    if (!thread_.joinable()) return;
    WinPostQueueMsg(hmq_, WM_QUIT, nullptr, nullptr);
    thread_.join();
  }

  // Runs f on the UI thread (from another thread with a queue, or one without).
  void Run(std::function<void()> f) { WinSendMsg(runner_, WM_USER, &f, nullptr); }

  HAB hab() const { return hab_; }
  HMQ hmq() const { return hmq_; }

 private:
  static MRESULT EXPENTRY RunnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER) {
      (*static_cast<std::function<void()> *>(mp1))();
      return MRFROMLONG(1);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
  HWND runner_ = 0;
};

// The test thread itself gets an anchor block and queue, so that it may send.
class WmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
  }
  void TearDown() override {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  HAB hab = 0;
  HMQ hmq = 0;
};

}  // namespace wmtest
