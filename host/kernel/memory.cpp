// Memory objects: committed, zero-filled blocks that only DosFreeMem releases.
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "host_dos.h"

namespace host {
namespace {

// Keeps the address of each block that DosAllocMem hands out, so that DosFreeMem passes on to free
// only what is in this set. One mutex guards the set for all threads.
class Blocks {
 public:
  void Add(void *p) {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.insert(p);
  }
  bool Remove(void *p) {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.erase(p) != 0;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<void *> blocks_;
};

Blocks &Allocated() {
  static Blocks blocks;
  return blocks;
}

}  // namespace
}  // namespace host

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  if (!ppb) return ERROR_INVALID_PARAMETER;
  *ppb = nullptr;
  const ULONG known = PAG_READ | PAG_WRITE | PAG_EXECUTE | PAG_GUARD | PAG_COMMIT | OBJ_TILE;
  if (cb == 0 || (flag & ~known) || !(flag & (PAG_READ | PAG_WRITE | PAG_EXECUTE)))
    return ERROR_INVALID_PARAMETER;
  void *p = std::calloc(1, cb);
  if (!p) return ERROR_NOT_ENOUGH_MEMORY;
  host::Allocated().Add(p);
  *ppb = p;
  return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb) {
  // Removal comes before free: once the block is freed, another thread's allocation may get the
  // same address and add it, and a late removal would drop that new entry. Of two threads freeing
  // one block, only the first finds it.
  if (!pb || !host::Allocated().Remove(pb)) return ERROR_INVALID_ADDRESS;
  std::free(pb);
  return NO_ERROR;
}
