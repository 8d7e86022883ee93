// Threads started through the runtime.
#include <pthread.h>

#include <atomic>

#include <gtest/gtest.h>

#include "host_dos.h"
#include "host_runtime.h"

namespace {

// Carries results from a started thread back to the test. The test creates the semaphore, passes
// the Probe as the thread's argument and waits; Measure fills in the fields and posts, and only
// then are they read.
struct Probe {
  HEV done = NULLHANDLE;
  void *argument = nullptr;
  size_t stackSize = 0;
};

void Measure(void *p) {
  Probe *probe = static_cast<Probe *>(p);
  probe->argument = p;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &probe->stackSize);
    pthread_attr_destroy(&attr);
  }
  // Must stay the last use of the Probe: once posted, the waiting function may close the semaphore
  // and return, and the Probe lives on its stack.
  DosPostEventSem(probe->done);
}

size_t StackOfThreadStartedWith(unsigned size, int *id) {
  Probe probe;
  EXPECT_EQ(DosCreateEventSem(nullptr, &probe.done, 0, FALSE), NO_ERROR);
  *id = _beginthread(Measure, nullptr, size, &probe);
  EXPECT_NE(*id, -1);
  EXPECT_EQ(DosWaitEventSem(probe.done, 10000), NO_ERROR);
  EXPECT_EQ(probe.argument, &probe);
  DosCloseEventSem(probe.done);
  return probe.stackSize;
}

TEST(BeginThread, RunsTheFunctionWithItsArgumentOnAStackOfAtLeastTheSizeAsked) {
  int first = 0, second = 0;
  EXPECT_GE(StackOfThreadStartedWith(32768, &first), size_t(HOST_MIN_THREAD_STACK))
      << "a worker's 32 KiB is raised to the safe minimum";
  EXPECT_GE(StackOfThreadStartedWith(8u << 20, &second), size_t(8u << 20));
  EXPECT_GT(first, 0);
  EXPECT_NE(first, second);
}

TEST(BeginThread, WithoutAFunctionFails) { EXPECT_EQ(_beginthread(nullptr, nullptr, 32768, nullptr), -1); }

}  // namespace
