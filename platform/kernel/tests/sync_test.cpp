// Dispatcher objects, waits and IRQL rules, on a machine whose clock runs a thousand times fast.
#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/kernel.h"
#include "kernel/ndis.h"
#include "kernel_testing.h"
#include "win32/threads.h"

namespace {

using kernel::testing::KernelTest;
using kernel::testing::ViolationRecorder;
using std::chrono::steady_clock;

// Kernel timeouts are in units of 100 ns, and a negative value means a span from now, where a
// positive one would be a point in time. Ten seconds becomes -100,000,000.
LARGE_INTEGER Relative(LONGLONG hundredNs) {
  LARGE_INTEGER value;
  value.QuadPart = -hundredNs;
  return value;
}

constexpr LONGLONG kSecond = 10'000'000;

using SyncTest = KernelTest;

TEST_F(SyncTest, TimedWaitsRunOnTheScaledClock) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  LARGE_INTEGER tenSeconds = Relative(10 * kSecond);
  const auto start = steady_clock::now();
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &tenSeconds), STATUS_TIMEOUT);
  // A zero timeout tests the object and returns at once, so it adds nothing to the 17 seconds
  // counted below.
  LARGE_INTEGER poll{};
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
  LARGE_INTEGER fiveSeconds = Relative(5 * kSecond);
  EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &fiveSeconds), STATUS_SUCCESS);
  // NdisMSleep counts in microseconds, unlike the waits above, so this is two seconds.
  NdisMSleep(2'000'000);
  const auto host = steady_clock::now() - start;
  // At a thousandfold speed 17 kernel seconds last 17 ms on the host. The upper bound is loose to
  // allow for a busy host, yet far below the unscaled time.
  EXPECT_GE(host, std::chrono::milliseconds(17));  // 10 s + 5 s + 2 s of kernel time
  EXPECT_LT(host, std::chrono::seconds(2));
}

TEST_F(SyncTest, EventsWakeWaitersByTheirKind) {
  struct Case {
    EVENT_TYPE type;
    LONG stateAfterWait;
  };
  // A notification event stays set after a wait, so its state is still 1. A synchronization event
  // is used up by the waiter it releases and reads 0.
  for (const Case& c : {Case{NotificationEvent, 1}, Case{SynchronizationEvent, 0}}) {
    KEVENT event;
    KeInitializeEvent(&event, c.type, FALSE);
    // The set may come before or after the wait begins; the event remembers it, so both orders end
    // the wait.
    std::thread setter = win32::StartThread([&] { KeSetEvent(&event, 0, FALSE); });
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    setter.join();
    EXPECT_EQ(KeReadStateEvent(&event), c.stateAfterWait) << c.type;
    // KeResetEvent returns the state from before the reset.
    EXPECT_EQ(KeResetEvent(&event), c.stateAfterWait);
  }
}

TEST_F(SyncTest, MutexOwnerReentersAndOthersWait) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  ASSERT_EQ(KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ASSERT_EQ(KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // A free mutex reads 1 and each hold takes one off, so two holds by the owner give -1.
  EXPECT_EQ(KeReadStateMutex(&mutex), -1);

  std::atomic<bool> acquired{false};
  KEVENT polled;
  KeInitializeEvent(&polled, NotificationEvent, FALSE);
  // The poll proves the mutex is taken, and only then is the main thread told to go on. The second
  // wait blocks until both holds are released.
  std::thread other = win32::StartThread([&] {
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
    KeSetEvent(&polled, 0, FALSE);
    KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    acquired = true;
    KeReleaseMutex(&mutex, FALSE);
  });
  KeWaitForSingleObject(&polled, Executive, KernelMode, FALSE, nullptr);
  KeReleaseMutex(&mutex, FALSE);
  // Gives the other thread time to get through if a single release had wrongly freed the mutex.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(acquired) << "a nested hold was released only once";
  // This second release matches the second wait and lets the other thread in; joining before it
  // would hang.
  KeReleaseMutex(&mutex, FALSE);
  other.join();
  EXPECT_TRUE(acquired);
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST_F(SyncTest, SpinLockRaisesToDispatchWhereBlockingIsAViolation) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  ViolationRecorder violations;
  KIRQL old;
  // Taking the lock raises the thread to DISPATCH_LEVEL and stores the earlier level in `old`,
  // which the release needs to restore it.
  KeAcquireSpinLock(&lock, &old);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  LARGE_INTEGER oneSecond = Relative(kSecond);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &oneSecond), STATUS_TIMEOUT);
  // Even a wait without a timeout comes back with STATUS_TIMEOUT here, so the violation is
  // recorded instead of the test hanging.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_TIMEOUT);
  KeDelayExecutionThread(KernelMode, FALSE, &oneSecond);
  NdisMSleep(1);
  LARGE_INTEGER poll{};
  EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);  // polling is fine
  KeReleaseMutex(&mutex, FALSE);
  KeReleaseSpinLock(&lock, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  const auto texts = violations.texts();
  // The two waits, the delay and the sleep count; the poll with a zero timeout doesn't.
  ASSERT_EQ(texts.size(), 4u);
  // DISPATCH_LEVEL is 2.
  for (const auto& text : texts) EXPECT_NE(text.find("at IRQL 2"), std::string::npos) << text;
}

TEST_F(SyncTest, LockMisuseIsReported) {
  ViolationRecorder violations;
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  KeReleaseMutex(&mutex, FALSE);  // not owned
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KeReleaseSpinLockFromDpcLevel(&lock);  // not held
  // Zeroed memory that never went through KeInitializeEvent is not taken for an event that happens
  // to be unset.
  KEVENT never = {};
  LARGE_INTEGER poll{};
  KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &poll);  // never initialised
  const auto texts = violations.texts();
  // Each misuse gives one report, in the order of the calls above.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("does not own"), std::string::npos);
  EXPECT_NE(texts[1].find("does not hold"), std::string::npos);
  EXPECT_NE(texts[2].find("never initialised"), std::string::npos);
}

TEST_F(SyncTest, SystemTimeCanBeHeldAndRunsScaled) {
  // While held, the clock stands still, so the reading can be compared for equality.
  kernel::SetSystemTime(0x0123456789ABCDEFLL);
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  EXPECT_EQ(now.QuadPart, 0x0123456789ABCDEFLL);
  // The clock runs on from the held value. One million microseconds are 10,000,000 units of 100
  // ns, and the check is a lower bound because time also passes around the sleep.
  kernel::ReleaseSystemTime();
  NdisMSleep(1'000'000);
  KeQuerySystemTime(&now);
  EXPECT_GE(now.QuadPart - 0x0123456789ABCDEFLL, kSecond);
}

}  // namespace
