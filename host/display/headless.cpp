// The headless display: the same window system with nothing on a screen.
#include <condition_variable>
#include <mutex>

#include "display/backend.h"

namespace host {

namespace {

// Stands in for a screen by remembering only what callers can read back: the desktop size, the
// clipboard text and the next window handle. Drawing and window calls do nothing, and no event
// reaches the sink. The display thread sleeps in Pump until another thread's Wake or the time-out.
class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(int width, int height) : size_{width, height} {}
  const char *Name() const override { return "headless"; }
  SIZEL DesktopSize() override { return size_; }
  // Counts from 1, since 0 stands for no owner; handles must differ because the display thread
  // maps each back to its HWND.
  BackendWindow CreateWindow(const RECTL &, bool, BackendWindow) override { return next_++; }
  void DestroyWindow(BackendWindow) override {}
  void SetRect(BackendWindow, const RECTL &) override {}
  void Show(BackendWindow, bool) override {}
  void SetTitle(BackendWindow, const std::string &) override {}
  void SetIcon(BackendWindow, int, int, const uint32_t *) override {}
  void Minimize(BackendWindow, const RECTL &) override {}
  void Maximize(BackendWindow) override {}
  void Restore(BackendWindow) override {}
  void Focus(BackendWindow) override {}
  void CaptureMouse(bool) override {}
  void SetCursor(CursorShape) override {}
  bool HasWindowManager() override { return false; }
  void Present(BackendWindow, Surface &) override {}
  void Alarm() override {}
  void SetClipboard(const std::string &utf8) override { clipboard_ = utf8; }
  std::string Clipboard() override { return clipboard_; }

  void Pump(int timeoutMs, const std::function<void(const BackendEvent &)> &) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Negative means no limit; given to wait_for, -1 would expire at once and the display thread
    // would spin.
    if (timeoutMs < 0)
      cv_.wait(lock, [&] { return woken_; });
    else
      cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return woken_; });
    // A Wake that came before Pump left this set, so the wait returned at once and no posted work
    // is slept through.
    woken_ = false;
  }
  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    cv_.notify_all();
  }

 private:
  SIZEL size_;
  BackendWindow next_ = 1;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  std::string clipboard_;
};

}  // namespace

std::unique_ptr<Backend> CreateHeadlessBackend(int width, int height) {
  return std::make_unique<HeadlessBackend>(width, height);
}

}  // namespace host
