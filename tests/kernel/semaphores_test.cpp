// Mutex and event semaphores, alone and across threads.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_dos.h"

namespace {

// The tests drive the Dos event and mutex semaphores from one thread and from several, and check
// the return codes and counts. Events stay posted until they are reset and count their posts; a
// mutex belongs to a thread and counts its requests. Helper threads store their results in atomics
// and are joined before the results are judged. Both helpers make unnamed semaphores, and NewMutex
// makes one that nobody owns yet.
HEV NewEvent(BOOL posted) {
  HEV hev = NULLHANDLE;
  EXPECT_EQ(DosCreateEventSem(nullptr, &hev, 0, posted), NO_ERROR);
  return hev;
}

HMTX NewMutex() {
  HMTX hmtx = NULLHANDLE;
  EXPECT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), NO_ERROR);
  return hmtx;
}

TEST(EventSemaphore, ResetReturnsThePostCountAndReportsAnAlreadyResetEvent) {
  HEV hev = NewEvent(FALSE);
  EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
  ULONG count = 99;
  EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
  // Posts to an event already posted return an error code but still count, so all three are here.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET);
  // Resetting an event that is already reset also writes the count word, as 0 instead of the
  // earlier 3.
  EXPECT_EQ(count, 0u);
}

TEST(EventSemaphore, CreatedPostedHoldsOnePostAndWaitingLeavesItPosted) {
  HEV hev = NewEvent(TRUE);
  EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), NO_ERROR);
  // The first wait doesn't use up the post, so this one succeeds without blocking.
  EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);
  ULONG count = 0;
  EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
  EXPECT_EQ(count, 1u);
}

TEST(EventSemaphore, TimedWaitOnAResetEventRunsOut) {
  HEV hev = NewEvent(FALSE);
  EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
  EXPECT_EQ(DosWaitEventSem(hev, 30), ERROR_TIMEOUT);
}

TEST(EventSemaphore, PostFromAnotherThreadWakesAnEndlessWait) {
  HEV hev = NewEvent(FALSE);
  // The starting value is an error, so success can only come from the wait. Whether the post
  // happens before or after the wait begins makes no difference, because the event stays posted.
  std::atomic<APIRET> result{ERROR_GEN_FAILURE};
  std::thread waiter([&] { result = DosWaitEventSem(hev, SEM_INDEFINITE_WAIT); });
  EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
  waiter.join();
  EXPECT_EQ(result.load(), NO_ERROR);
}

// The viewer's commands and its slide-show worker reset events into one shared count word.
TEST(EventSemaphore, ThreadsMayResetIntoOneSharedCountWord) {
  HEV hev = NewEvent(TRUE);
  ULONG shared = 0;
  auto resetter = [&] {
    for (int i = 0; i < 500; ++i) {
      // Return codes are ignored because the threads interleave: either call may find that the
      // other thread has already posted or reset the event.
      DosPostEventSem(hev);
      DosResetEventSem(hev, &shared);
    }
  };
  std::thread a(resetter), b(resetter);
  a.join();
  b.join();
  // The post from creation and one unreset post from each of the two threads make 3, the most that
  // any reset can find.
  EXPECT_LE(__atomic_load_n(&shared, __ATOMIC_RELAXED), 3u);
}

TEST(MutexSemaphore, OwnerMayRequestAgainAndReleasesAsOften) {
  HMTX hmtx = NewMutex();
  EXPECT_EQ(DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN), NO_ERROR);
  ULONG count = 0;
  EXPECT_EQ(DosQueryMutexSem(hmtx, nullptr, nullptr, &count), NO_ERROR);
  // Each request by the owner adds one, and the mutex is free only after as many releases.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
  std::atomic<APIRET> other{NO_ERROR};
  // Another thread has to ask, since the owner's own request would succeed again.
  std::thread([&] { other = DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN); }).join();
  EXPECT_EQ(other.load(), ERROR_TIMEOUT) << "still owned after one of two releases";
  EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(hmtx), ERROR_NOT_OWNER);
}

TEST(MutexSemaphore, HeldByOneThreadItBlocksAnotherUntilReleased) {
  HMTX hmtx = NewMutex();
  ASSERT_EQ(DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT), NO_ERROR);
  std::atomic<APIRET> timed{NO_ERROR};
  std::thread([&] { timed = DosRequestMutexSem(hmtx, 30); }).join();
  EXPECT_EQ(timed.load(), ERROR_TIMEOUT);

  HEV acquired = NewEvent(FALSE);
  std::thread waiter([&] {
    // This blocks while the main thread owns the mutex, so the event below can be posted only
    // after the release.
    DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
    DosPostEventSem(acquired);
    DosReleaseMutexSem(hmtx);
  });
  EXPECT_EQ(DosWaitEventSem(acquired, 20), ERROR_TIMEOUT) << "the waiter got a mutex that is owned";
  EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
  // The long limit is for slow machines; a waiter that is never woken is reported here as a
  // timeout.
  EXPECT_EQ(DosWaitEventSem(acquired, 10000), NO_ERROR);
  waiter.join();
}

TEST(MutexSemaphore, ReleaseByAnotherThreadFails) {
  HMTX hmtx = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, TRUE), NO_ERROR);  // owned by this thread
  std::atomic<APIRET> result{NO_ERROR};
  std::thread([&] { result = DosReleaseMutexSem(hmtx); }).join();
  EXPECT_EQ(result.load(), ERROR_NOT_OWNER);
  // An owned mutex can't be closed, so the release has to come first.
  EXPECT_EQ(DosCloseMutexSem(hmtx), ERROR_SEM_BUSY);
  EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
}

TEST(MutexSemaphore, KeepsCountingThreadsApart) {
  HMTX hmtx = NewMutex();
  long counter = 0;  // plain: only the mutex protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
        ++counter;
        DosReleaseMutexSem(hmtx);
      }
    });
  for (auto &t : threads) t.join();
  // Four threads add 2000 each; if two were ever inside at once, an increment could be lost and
  // the sum fall short.
  EXPECT_EQ(counter, 8000);
}

TEST(Semaphores, StaleNullAndWrongTypeHandlesFail) {
  HMTX hmtx = NewMutex();
  HEV hev = NewEvent(FALSE);
  ULONG count;
  EXPECT_EQ(DosPostEventSem(hmtx), ERROR_INVALID_HANDLE);
  // The handle is valid but of the other type, so the error has to come from the type check and
  // not from a timeout.
  EXPECT_EQ(DosRequestMutexSem(hev, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosResetEventSem(NULLHANDLE, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
  // After the close the handle is stale, and a wait on it fails at once instead of timing out.
  EXPECT_EQ(DosWaitEventSem(hev, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(hmtx), ERROR_INVALID_HANDLE);
}

TEST(Semaphores, OnlyPrivateUnnamedOnesExist) {
  HEV hev;
  HMTX hmtx;
  EXPECT_EQ(DosCreateEventSem("\\SEM32\\RUN", &hev, 0, FALSE), ERROR_INVALID_NAME);
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\IMAGE", &hmtx, 0, FALSE), ERROR_INVALID_NAME);
}

}  // namespace
