// System threads: they run on their creator's machine, record their priority, can end themselves,
// and their creation can be made to fail.
#include <atomic>

#include "kernel/kernel.h"
#include "kernel/ndis.h"
#include "kernel_testing.h"
#include "win32/machine.h"

namespace {

using kernel::testing::KernelTest;
using kernel::testing::ViolationRecorder;

using ThreadsTest = KernelTest;

// Shared by the test and its thread, and it lives on the test's stack, so the thread must have
// ended before the test returns. The starting values differ from the expected ones: if the thread
// never stored its machine or IRQL, the null pointer and 0xFF would fail the checks.
struct Probe {
  win32::Machine* machine = nullptr;
  KIRQL irql = 0xFF;
  KEVENT release;
  std::atomic<bool> afterTerminate{false};
};

// Stores its findings first, then sets the priority that the test polls for, and then parks on
// `release` so that the test can look at it while it still runs.
void ProbeThread(PVOID context) {
  auto& probe = *static_cast<Probe*>(context);
  probe.machine = &win32::Machine::current();
  probe.irql = KeGetCurrentIrql();
  KeSetPriorityThread(KeGetCurrentThread(), 31);
  KeWaitForSingleObject(&probe.release, Executive, KernelMode, FALSE, nullptr);
  PsTerminateSystemThread(STATUS_SUCCESS);
  // Reached only if PsTerminateSystemThread returns, so the flag must stay false.
  probe.afterTerminate = true;
}

TEST_F(ThreadsTest, ThreadRunsOnItsCreatorsMachineAndRecordsItsPriority) {
  Probe probe;
  KeInitializeEvent(&probe.release, NotificationEvent, FALSE);
  HANDLE handle = nullptr;
  ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, ProbeThread, &probe),
            STATUS_SUCCESS);
  // The new thread may not have run yet, so this polls for its priority, at most 1000 times with a
  // sleep of 1000 microseconds. If it never shows up, the loop just ends and the priority check
  // below fails.
  for (int i = 0; i < 1000 && kernel::SystemThreads().front().priority != 31; ++i) NdisMSleep(1000);
  auto threads = kernel::SystemThreads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].start, &ProbeThread);
  EXPECT_EQ(threads[0].priority, 31);
  EXPECT_TRUE(threads[0].running);
  KeSetEvent(&probe.release, 0, FALSE);
  // Apart from the atomic flag, the probe's fields are plain memory written by the other thread,
  // so they are read only after it has ended.
  ASSERT_TRUE(kernel::WaitForSystemThreads(std::chrono::seconds(5)));
  EXPECT_EQ(probe.machine, &pc.machine());
  EXPECT_EQ(probe.irql, PASSIVE_LEVEL);
  EXPECT_FALSE(probe.afterTerminate);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
  EXPECT_TRUE(kernel::SystemThreads().empty());
}

void Nothing(PVOID) {}

TEST_F(ThreadsTest, InjectedCreationFailureSkipsTheChosenCreations) {
  // The effect is on the second creation alone: the first passes, the next fails for lack of
  // resources, and the third passes again.
  kernel::FailThreadCreation(1, 1);
  std::vector<NTSTATUS> results;
  for (int i = 0; i < 3; ++i) {
    HANDLE handle = nullptr;
    results.push_back(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, Nothing, nullptr));
    if (NT_SUCCESS(results.back())) ZwClose(handle);
  }
  EXPECT_EQ(results, (std::vector<NTSTATUS>{STATUS_SUCCESS, STATUS_INSUFFICIENT_RESOURCES, STATUS_SUCCESS}));
}

// Returns without lowering the IRQL again. DISPATCH_LEVEL is 2, the number the violation text is
// searched for.
void EndsAtDispatch(PVOID) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
}

TEST_F(ThreadsTest, ThreadEndingAbovePassiveIsReported) {
  ViolationRecorder violations;
  HANDLE handle = nullptr;
  ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, EndsAtDispatch, nullptr),
            STATUS_SUCCESS);
  // The violation is about the thread's end, so the recorder is read only after that.
  ASSERT_TRUE(kernel::WaitForSystemThreads(std::chrono::seconds(5)));
  ZwClose(handle);
  ASSERT_EQ(violations.texts().size(), 1u);
  EXPECT_NE(violations.texts()[0].find("ended at IRQL 2"), std::string::npos);
}

// Waits without a time-out on an event that its test never sets, so the thread is still inside the
// wait when the machine goes away.
void WaitsForEver(PVOID context) {
  KeWaitForSingleObject(static_cast<KEVENT*>(context), Executive, KernelMode, FALSE, nullptr);
}

// Uses no fixture, because the teardown itself is under test: the machine is built and destroyed
// inside the death statement.
TEST(ThreadsDeathTest, ThreadStillRunningAtMachineTeardownIsFatal) {
  // The threadsafe style runs the test binary anew for the child instead of only forking, which
  // matters for code that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto machine = std::make_unique<suite::TempMachine>("PC", kernel::testing::kClockScale);
        win32::MachineScope scope(machine->machine());
        static KEVENT never;
        KeInitializeEvent(&never, NotificationEvent, FALSE);
        PsCreateSystemThread(nullptr, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, WaitsForEver, &never);
        machine.reset();
      },
      "still running at machine teardown");
}

}  // namespace
