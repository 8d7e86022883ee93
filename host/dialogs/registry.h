// The C++ state behind windows of the menu, control and dialog classes, by window handle.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "host_types.h"

namespace host {

// Get shares ownership, so a caller's state stays alive even if another thread removes the window
// meanwhile. The lock covers the map, not the state.
template <typename T>
class WindowRegistry {
 public:
  void Set(HWND hwnd, std::shared_ptr<T> data) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_[hwnd] = std::move(data);
  }
  std::shared_ptr<T> Get(HWND hwnd) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(hwnd);
    return it == map_.end() ? nullptr : it->second;
  }
  std::shared_ptr<T> Remove(HWND hwnd) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(hwnd);
    if (it == map_.end()) return nullptr;
    // Moved out so that the last reference is not dropped under the lock.
    std::shared_ptr<T> data = std::move(it->second);
    map_.erase(it);
    return data;
  }
  template <typename F>
  void ForEach(F &&f) const {
    // Iterates over a snapshot with the lock released, so f may call back into the registry.
    std::map<HWND, std::shared_ptr<T>> copy;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      copy = map_;
    }
    for (auto &entry : copy) f(entry.first, entry.second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<HWND, std::shared_ptr<T>> map_;
};

}  // namespace host
