// Typed handle tables with a generation count, shared by every host component.
// A handle is (type:4 | generation:12 | slot:16). A stale, null or wrong-type handle resolves to
// nullptr, so each API call can fail with its documented error instead of crashing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

enum class HandleType : uint32_t {
  Anchor = 1, Queue, Window, DeviceContext, PresentationSpace, Bitmap, Palette, Pointer,
  Mutex, Event, File, Switch, Accel, Module
};

template <typename T>
class HandleTable {
 public:
  explicit HandleTable(HandleType type) : type_(static_cast<uint32_t>(type)) {}

  uint32_t Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= 0xFFFF) return 0;
      slots_.push_back({});
      slot = static_cast<uint32_t>(slots_.size() - 1);
    }
    Slot &s = slots_[slot];
    s.generation = (s.generation + 1) & 0xFFF;
    if (s.generation == 0) s.generation = 1;
    s.object = std::move(object);
    return (type_ << 28) | (s.generation << 16) | (slot + 1);
  }

  std::shared_ptr<T> Get(uint32_t handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Slot *s = Find(handle);
    return s ? s->object : nullptr;
  }

  // Removes the entry and returns it (nullptr when the handle was not valid).
  std::shared_ptr<T> Remove(uint32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot *s = const_cast<Slot *>(Find(handle));
    if (!s) return nullptr;
    std::shared_ptr<T> object = std::move(s->object);
    s->object.reset();
    free_.push_back((handle & 0xFFFF) - 1);
    return object;
  }

  template <typename F>
  void ForEach(F &&f) const {
    std::vector<std::pair<uint32_t, std::shared_ptr<T>>> copy;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].object)
          copy.emplace_back((type_ << 28) | (slots_[i].generation << 16) | uint32_t(i + 1), slots_[i].object);
    }
    for (auto &entry : copy) f(entry.first, entry.second);
  }

 private:
  struct Slot {
    uint32_t generation = 0;
    std::shared_ptr<T> object;
  };

  const Slot *Find(uint32_t handle) const {
    if ((handle >> 28) != type_) return nullptr;
    uint32_t slot = handle & 0xFFFF;
    if (slot == 0 || slot > slots_.size()) return nullptr;
    const Slot &s = slots_[slot - 1];
    if (!s.object || s.generation != ((handle >> 16) & 0xFFF)) return nullptr;
    return &s;
  }

  uint32_t type_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

}  // namespace host
