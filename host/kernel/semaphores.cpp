// Private mutex and event semaphores.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host_dos.h"
#include "internal/handles.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Waits on cv until ready() holds or the time-out (milliseconds) runs out.
template <typename Ready>
bool WaitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, ULONG timeout, Ready ready) {
  // The indefinite value is a marker and not a length of time, so it must not reach the deadline
  // sum below.
  if (timeout == SEM_INDEFINITE_WAIT) {
    cv.wait(lock, ready);
    return true;
  }
  // The deadline is fixed once, so spurious wake-ups do not lengthen the wait. ready is tested
  // before the first sleep, which makes a time-out of 0 a plain poll. The lock is held whenever
  // ready runs and again on return.
  return cv.wait_until(lock, Clock::now() + std::chrono::milliseconds(timeout), ready);
}

// The fields are guarded by m. owner is the default id exactly while requests is 0.
struct MutexSem {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;  // default id: unowned
  ULONG requests = 0;
  ULONG waiters = 0;
};

struct EventSem {
  std::mutex m;
  std::condition_variable cv;
  ULONG posts = 0;
  ULONG waiters = 0;
};

constexpr ULONG kMaxRequests = 0xFFFF;
constexpr ULONG kMaxPosts = 0xFFFF;

HandleTable<MutexSem> &Mutexes() {
  static HandleTable<MutexSem> table(HandleType::Mutex);
  return table;
}

HandleTable<EventSem> &Events() {
  static HandleTable<EventSem> table(HandleType::Event);
  return table;
}

}  // namespace
}  // namespace host

using host::EventSem;
using host::MutexSem;

APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL fState) {
  (void)flAttr;
  if (!phmtx) return ERROR_INVALID_PARAMETER;
  // Only private semaphores exist here, so a name is refused rather than ignored.
  if (pszName) return ERROR_INVALID_NAME;
  auto sem = std::make_shared<MutexSem>();
  if (fState) {
    sem->owner = std::this_thread::get_id();
    sem->requests = 1;
  }
  HMTX h = host::Mutexes().Add(sem);
  if (!h) return ERROR_NOT_ENOUGH_MEMORY;
  *phmtx = h;
  return NO_ERROR;
}

APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
  auto sem = host::Mutexes().Get(hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::unique_lock<std::mutex> lock(sem->m);
  const std::thread::id self = std::this_thread::get_id();
  if (sem->owner == self) {
    // A request by the owner does not wait; it only raises the count, and each one needs its own
    // release. At the limit the count stays as it is.
    if (sem->requests >= host::kMaxRequests) return ERROR_TOO_MANY_SEM_REQUESTS;
    ++sem->requests;
    return NO_ERROR;
  }
  // The wait gives up m while it sleeps, so a release can get in. The waiter count is what makes
  // DosCloseMutexSem refuse in the meantime.
  ++sem->waiters;
  bool got = host::WaitFor(sem->cv, lock, ulTimeout, [&] { return sem->owner == std::thread::id(); });
  --sem->waiters;
  if (!got) return ERROR_TIMEOUT;
  // m has been held since the owner was seen to be empty, so no other thread can take ownership in
  // between.
  sem->owner = self;
  sem->requests = 1;
  return NO_ERROR;
}

APIRET DosReleaseMutexSem(HMTX hmtx) {
  auto sem = host::Mutexes().Get(hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(sem->m);
  if (sem->owner != std::this_thread::get_id()) return ERROR_NOT_OWNER;
  // After three requests the count goes 2, 1, 0, and only the third release frees the semaphore.
  // One wake-up is enough, as only one thread can become the owner; if a newcomer gets in first,
  // its own release wakes a waiter again.
  if (--sem->requests == 0) {
    sem->owner = std::thread::id();
    sem->cv.notify_one();
  }
  return NO_ERROR;
}

APIRET DosQueryMutexSem(HMTX hmtx, PID *ppid, TID *ptid, PULONG pulCount) {
  auto sem = host::Mutexes().Get(hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(sem->m);
  bool owned = sem->owner != std::thread::id();
  if (ppid) *ppid = owned ? PID(::getpid()) : 0;
  // This is a hash of the C++ thread id, useful for comparing but not the kernel's thread number.
  if (ptid) *ptid = owned ? TID(std::hash<std::thread::id>()(sem->owner)) : 0;
  if (pulCount) *pulCount = sem->requests;
  return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX hmtx) {
  auto sem = host::Mutexes().Get(hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> lock(sem->m);
    // Ownership by the calling thread also counts as busy, so the owner must release fully before
    // closing. On this return the handle stays valid.
    if (sem->owner != std::thread::id() || sem->waiters) return ERROR_SEM_BUSY;
  }
  host::Mutexes().Remove(hmtx);
  return NO_ERROR;
}

APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL fState) {
  (void)flAttr;
  if (!phev) return ERROR_INVALID_PARAMETER;
  if (pszName) return ERROR_INVALID_NAME;
  auto sem = std::make_shared<EventSem>();
  sem->posts = fState ? 1 : 0;
  HEV h = host::Events().Add(sem);
  if (!h) return ERROR_NOT_ENOUGH_MEMORY;
  *phev = h;
  return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
  auto sem = host::Events().Get(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(sem->m);
  if (sem->posts >= host::kMaxPosts) return ERROR_TOO_MANY_POSTS;
  bool already = sem->posts > 0;
  // A repeated post still counts and still wakes waiters, so ERROR_ALREADY_POSTED reports the
  // earlier state and not a failed call.
  ++sem->posts;
  // All waiters are woken because waiting does not use up a post: the event stays posted until it
  // is reset.
  sem->cv.notify_all();
  return already ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, PULONG pulPostCt) {
  auto sem = host::Events().Get(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(sem->m);
  // After two posts the first reset reports 2 and NO_ERROR, the next reports 0 and
  // ERROR_ALREADY_RESET. The count is written in both cases.
  ULONG count = sem->posts;
  sem->posts = 0;
  // Callers on several threads may hand in the same word (the viewer's postCount).
  if (pulPostCt) __atomic_store_n(pulPostCt, count, __ATOMIC_RELAXED);
  return count ? NO_ERROR : ERROR_ALREADY_RESET;
}

APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout) {
  auto sem = host::Events().Get(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::unique_lock<std::mutex> lock(sem->m);
  ++sem->waiters;
  bool posted = host::WaitFor(sem->cv, lock, ulTimeout, [&] { return sem->posts > 0; });
  --sem->waiters;
  return posted ? NO_ERROR : ERROR_TIMEOUT;
}

APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt) {
  auto sem = host::Events().Get(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  if (!pulPostCt) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(sem->m);
  __atomic_store_n(pulPostCt, sem->posts, __ATOMIC_RELAXED);
  return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
  auto sem = host::Events().Get(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> lock(sem->m);
    // Only waiting threads block the close; an event that is still posted can be closed.
    if (sem->waiters) return ERROR_SEM_BUSY;
  }
  host::Events().Remove(hev);
  return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
  std::this_thread::sleep_for(std::chrono::milliseconds(msec));
  return NO_ERROR;
}
