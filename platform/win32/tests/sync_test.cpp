// Events, mutexes, semaphores, waits, threads and handles on a scaled machine clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "testing/eventually.h"
#include "testing/temp_machine.h"
#include "win32/windows.h"

namespace {

using std::chrono::steady_clock;

// A scaled clock makes program-time waits cheap: 10 s of program time is 10 ms here.
class Sync : public ::testing::Test {
 protected:
  // The second argument is the clock scale: 20'000 ms of program time pass in 20 ms. Has to stay
  // above `scope`, which refers to this machine and must end first.
  suite::TempMachine temp{"SYNC", 0.001};
  win32::MachineScope scope{temp.machine()};
};

// Runs `body` on `count` layer threads and collects what each returns.
std::vector<DWORD> onThreads(int count, const std::function<DWORD()>& body) {
  // Sized before the first thread starts, because the threads keep references to the elements and
  // growing the vector would move them.
  std::vector<DWORD> results(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed. `body` is shared by the threads
  // and must allow calls at the same time.
  for (auto& result : results) threads.push_back(win32::StartThread([&result, &body] { result = body(); }));
  // The joins must come before the return: until then the threads still use `results` and `body`.
  for (auto& thread : threads) thread.join();
  return results;
}

TEST_F(Sync, AutoResetEventWakesExactlyOneWaiter) {
  // The second argument picks manual reset and the third the starting state, so this is an
  // auto-reset event that starts unset.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> set{false};
  auto results = onThreads(3, [&] {
    // exchange returns the old value, so just the first thread to arrive sets the event: one
    // signal for three waiters. The outcome is the same whether the others are already waiting or
    // come later.
    if (!set.exchange(true)) SetEvent(event);
    // The wait has a limit because the two threads that get no signal must come back, with
    // WAIT_TIMEOUT.
    return WaitForSingleObject(event, 20'000);
  });
  EXPECT_EQ(std::count(results.begin(), results.end(), WAIT_OBJECT_0), 1);
  EXPECT_EQ(std::count(results.begin(), results.end(), WAIT_TIMEOUT), 2);
  // The winner's wait used up the signal, so nothing is left for a fourth wait.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST_F(Sync, ManualResetEventWakesAllWaitersAndStaysSet) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread setter = win32::StartThread([&] {
    // Holds SetEvent back until the three threads are blocked. Otherwise a late one could pass
    // simply because the event was already set, and waking would not be tested.
    ASSERT_TRUE(suite::Eventually([&] { return win32::ThreadsWaitingFor(event) == 3; }));
    SetEvent(event);
  });
  auto results = onThreads(3, [&] { return WaitForSingleObject(event, INFINITE); });
  setter.join();
  EXPECT_EQ(results, std::vector<DWORD>(3, WAIT_OBJECT_0));
  // A wait does not use up a manual-reset event; it stays set until ResetEvent.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

// Takes the mutex and returns without releasing it, so the thread ends as its owner. The zero
// timeout keeps it from hanging if the mutex is not free.
DWORD WINAPI takeMutexAndEnd(LPVOID mutex) { return WaitForSingleObject(static_cast<HANDLE>(mutex), 0); }

// Each way a thread can end while it owns the mutex.
const std::vector<std::pair<const char*, std::function<void(HANDLE)>>> kEndings = {
    {"CreateThread",
     [](HANDLE mutex) {
       HANDLE thread = CreateThread(nullptr, 0, takeMutexAndEnd, mutex, 0, nullptr);
       // The mutex counts as abandoned only once its owner has ended, so the ending has to be
       // waited for here. The other two entries do this with join.
       WaitForSingleObject(thread, INFINITE);
       CloseHandle(thread);
     }},
    {"StartThread", [](HANDLE mutex) { win32::StartThread([mutex] { takeMutexAndEnd(mutex); }).join(); }},
    {"a thread the layer did not start", [](HANDLE mutex) { std::thread([mutex] { takeMutexAndEnd(mutex); }).join(); }},
};

TEST_F(Sync, MutexAbandonedByAnEndedThreadAnswersWaitAbandoned) {
  for (const auto& [name, endHolding] : kEndings) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    endHolding(mutex);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED) << name;
    // The abandoned wait made this thread the owner; the next one is an ordinary wait.
    EXPECT_TRUE(ReleaseMutex(mutex)) << name;
    // Abandonment is reported once. After the new owner's release the mutex is an ordinary one
    // again.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << name;
    EXPECT_TRUE(ReleaseMutex(mutex)) << name;
    CloseHandle(mutex);
  }
}

TEST_F(Sync, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
  // Created as owned by this thread, which is the first of the two holds; the wait below adds the
  // second without blocking.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // owned twice now
  auto otherThread = [&](const std::function<DWORD()>& body) { return onThreads(1, body)[0]; };

  EXPECT_EQ(otherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
  // The error has to be read on the thread whose release failed, since the last error is kept per
  // thread.
  EXPECT_EQ(otherThread([&] { return ReleaseMutex(mutex) ? ERROR_SUCCESS : GetLastError(); }), ERROR_NOT_OWNER);
  EXPECT_TRUE(ReleaseMutex(mutex));
  // One release of two leaves one hold, so other threads are still shut out.
  EXPECT_EQ(otherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex));
  // Both holds are gone, so a third release comes from a thread that is no longer the owner.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_EQ(otherThread([&] {
              const DWORD result = WaitForSingleObject(mutex, 0);
              // Released on the thread that took it, because ending as the owner would leave the
              // mutex abandoned. The wait result is saved first, as it is what the test compares.
              ReleaseMutex(mutex);
              return result;
            }),
            WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST_F(Sync, TimeoutsRunOnTheMachineClock) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  // Owned by the test thread, whose own wait would succeed at once. The wait in the table
  // therefore runs on another thread.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  const HANDLE both[] = {event, semaphore};
  const std::vector<std::pair<const char*, std::function<DWORD()>>> waits = {
      {"event", [&] { return WaitForSingleObject(event, 10'000); }},
      {"semaphore", [&] { return WaitForSingleObject(semaphore, 10'000); }},
      {"mutex owned elsewhere", [&] { return onThreads(1, [&] { return WaitForSingleObject(mutex, 10'000); })[0]; }},
      {"any of two", [&] { return WaitForMultipleObjects(2, both, FALSE, 10'000); }},
      {"all of two", [&] { return WaitForMultipleObjects(2, both, TRUE, 10'000); }},
  };
  for (const auto& [name, wait] : waits) {
    const auto start = steady_clock::now();
    EXPECT_EQ(wait(), WAIT_TIMEOUT) << name;
    const auto host = steady_clock::now() - start;
    // 10'000 ms of program time at a scale of 0.001 is 10 ms on the host. The lower limit catches
    // a wait that ends early, and the upper one a wait that ran for 10 s of host time.
    EXPECT_GE(host, std::chrono::milliseconds(10)) << name;
    EXPECT_LT(host, std::chrono::seconds(5)) << name;
  }
  ReleaseMutex(mutex);
  for (HANDLE handle : {event, semaphore, mutex}) CloseHandle(handle);
}

TEST_F(Sync, SleepAndTickCountUseTheMachineClock) {
  const DWORD before = GetTickCount();
  const auto start = steady_clock::now();
  Sleep(30'000);
  // The difference is unsigned, so it stays right even if the tick count wraps round to zero
  // between the two calls.
  EXPECT_GE(GetTickCount() - before, 30'000u);
  // The 30 s of program time should take about 30 ms; the wide limit leaves room for a busy host.
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Sync, WaitForAnyReturnsTheFirstSignalledIndex) {
  struct Case {
    std::vector<bool> signalled;
    DWORD expected;
  };
  // Where several objects are signalled, the lowest index wins: {false, true, true} gives
  // WAIT_OBJECT_0 + 1, not + 2.
  const Case cases[] = {
      {{true, false, false}, WAIT_OBJECT_0},
      {{false, false, true}, WAIT_OBJECT_0 + 2},
      {{false, true, true}, WAIT_OBJECT_0 + 1},
      {{false, false, false}, WAIT_TIMEOUT},
  };
  for (const auto& c : cases) {
    std::vector<HANDLE> events;
    // The starting state does the signalling, so the wait below can use a zero timeout and needs
    // no second thread.
    for (bool on : c.signalled) events.push_back(CreateEventA(nullptr, FALSE, on, nullptr));
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, 0), c.expected);
    for (HANDLE event : events) CloseHandle(event);
  }
}

TEST_F(Sync, WaitForAllTakesNothingUntilEveryObjectIsSignalled) {
  HANDLE first = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE second = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const HANDLE both[] = {first, second};
  // Only `first` is set at this point, so the wait for both has to time out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 100), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "a failed wait-all must not consume a signal";

  // The check above took the signal of `first`, so it has to be set again before the second round.
  SetEvent(first);
  std::thread setter = win32::StartThread([&] {
    // `second` is set only after the main thread is blocked on it, so the wait for all has to
    // finish from a blocked state with `first` already set.
    ASSERT_TRUE(suite::Eventually([&] { return win32::ThreadsWaitingFor(second) == 1; }));
    SetEvent(second);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT) << "both auto-reset events were taken";
  CloseHandle(first);
  CloseHandle(second);
}

TEST_F(Sync, BadWaitArgumentsFail) {
  // The event is set from the start, so a wait with good arguments would succeed at once and a
  // failure can come only from the arguments.
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  const HANDLE twice[] = {event, event};
  // One handle more than the limit. Repeats are allowed when waiting for any, so the count alone
  // is what is wrong with this array.
  std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, event);
  struct Case {
    DWORD count;
    const HANDLE* handles;
    BOOL all;
  };
  // In order: no handles, the same handle twice in a wait for all, one handle too many, and a null
  // array.
  const Case cases[] = {{0, twice, FALSE}, {2, twice, TRUE}, {MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), FALSE}, {1, nullptr, FALSE}};
  for (const auto& c : cases) {
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED) << c.count;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.count;
  }
  // The array refused for a wait for all is accepted for a wait for any, which returns the first
  // index.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  CloseHandle(event);
}

TEST_F(Sync, SemaphoreCountsUpToItsMaximum) {
  // A starting count of 2 is above the maximum of 1, so no semaphore is made.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 2, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // The starting count of 1 was taken by the first wait, so this goes from 0 to 2, the maximum,
  // and reports 0 as the previous count.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  // 2 + 1 would pass the maximum of 2, so nothing is added. The call still stores the count, and
  // `previous` changes from 0 to 2.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, 2);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(semaphore);
}

TEST_F(Sync, NamedObjectsAreSharedWithinOneMachineOnly) {
  HANDLE first = CreateSemaphoreA(nullptr, 0, 1, "SemaphoreName");
  ASSERT_NE(first, nullptr);
  // Creation succeeds both for a new name and for a known one, so the last error is what tells the
  // two apart.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateSemaphoreA(nullptr, 0, 1, "SemaphoreName");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Released through one handle and taken through the other, which works only if both stand for
  // the same semaphore.
  ReleaseSemaphore(first, 1, nullptr);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "one object behind both handles";

  // Semaphores and mutexes share one set of names, so a name held by a semaphore cannot be opened
  // as a mutex.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "SemaphoreName"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  {
    suite::TempMachine other("OTHER");
    // Makes the other machine current until the block ends. The handle made under it is closed
    // before that.
    win32::MachineScope otherScope(other.machine());
    HANDLE elsewhere = CreateSemaphoreA(nullptr, 0, 1, "SemaphoreName");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "another machine has its own names";
    CloseHandle(elsewhere);
  }
  CloseHandle(first);
  CloseHandle(second);
  HANDLE again = CreateSemaphoreA(nullptr, 0, 1, "SemaphoreName");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the name ends with its last handle";
  CloseHandle(again);
}

TEST_F(Sync, NamedMutexKeepsItsFirstOwner) {
  HANDLE mine = CreateMutexA(nullptr, TRUE, "Owned");
  const DWORD other = onThreads(1, [] {
    HANDLE theirs = CreateMutexA(nullptr, TRUE, "Owned");
    // WAIT_FAILED stands for "the name was not found", so the result below also proves that both
    // threads used the same mutex.
    const DWORD result = GetLastError() == ERROR_ALREADY_EXISTS ? WaitForSingleObject(theirs, 0) : WAIT_FAILED;
    CloseHandle(theirs);
    return result;
  })[0];
  // The second create asked to own the mutex, but on an existing one that has no effect: the first
  // thread still holds it and the wait times out.
  EXPECT_EQ(other, WAIT_TIMEOUT);
  ReleaseMutex(mine);
  CloseHandle(mine);
}

TEST_F(Sync, InvalidHandlesFailWithErrorInvalidHandle) {
  HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(closed);
  // Created after `closed` was closed. If the old handle value were given out again at once,
  // `closed` would name this live event and the calls below would succeed.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD exitCode = 0;
  // Each entry returns true when its call failed in that function's own way: FALSE, WAIT_FAILED or
  // a DWORD of -1.
  const std::vector<std::pair<const char*, std::function<bool(HANDLE)>>> calls = {
      {"SetEvent", [](HANDLE h) { return !SetEvent(h); }},
      {"ResetEvent", [](HANDLE h) { return !ResetEvent(h); }},
      {"ReleaseMutex", [](HANDLE h) { return !ReleaseMutex(h); }},
      {"ReleaseSemaphore", [](HANDLE h) { return !ReleaseSemaphore(h, 1, nullptr); }},
      {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_FAILED; }},
      {"WaitForMultipleObjects", [](HANDLE h) { return WaitForMultipleObjects(1, &h, FALSE, 0) == WAIT_FAILED; }},
      {"CloseHandle", [](HANDLE h) { return !CloseHandle(h); }},
      {"ResumeThread", [](HANDLE h) { return ResumeThread(h) == static_cast<DWORD>(-1); }},
      {"GetExitCodeThread", [&](HANDLE h) { return !GetExitCodeThread(h, &exitCode); }},
  };
  const std::vector<std::pair<const char*, HANDLE>> badHandles = {
      {"null", nullptr},
      {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
      {"closed", closed},
      {"never issued", reinterpret_cast<HANDLE>(0x7777'7770)},
  };
  for (const auto& [call, fails] : calls)
    for (const auto& [what, handle] : badHandles) {
      // Cleared before each call, so an error left by the previous pair cannot pass for this
      // one's.
      SetLastError(ERROR_SUCCESS);
      EXPECT_TRUE(fails(handle)) << call << " with " << what;
      EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << call << " with " << what;
    }
  // A handle of the wrong kind is no better.
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

// The thread function's return value becomes the exit code, so a test can choose it through the
// parameter.
DWORD WINAPI returnParameter(LPVOID parameter) {
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

TEST_F(Sync, SuspendedThreadRunsAfterResumeAndReportsItsExitCode) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, returnParameter, reinterpret_cast<LPVOID>(42), CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  // A suspended thread does not run, so its handle stays unsignalled and the exit code reads
  // STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_IDLE));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_IDLE);
  // The result is the suspend count before the call: 1 here, which lets the thread run. After it
  // has ended the same call returns 0.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST_F(Sync, CurrentThreadPseudoHandleAndIds) {
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  // 99 is not one of the thread priorities, so it is refused.
  EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 99));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // This is a pseudo handle with nothing behind it to free, so closing it succeeds and the thread
  // goes on.
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
  const DWORD mine = GetCurrentThreadId();
  EXPECT_EQ(GetCurrentThreadId(), mine);
  EXPECT_NE(onThreads(1, [] { return GetCurrentThreadId(); })[0], mine);
}

TEST_F(Sync, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // Tries from another thread without blocking, since a plain enter would hang while the section
  // is held. When it gets in, it leaves again, so the section is free afterwards.
  auto otherTries = [&] {
    return onThreads(1, [&]() -> DWORD {
      if (!TryEnterCriticalSection(&section)) return FALSE;
      LeaveCriticalSection(&section);
      return TRUE;
    })[0];
  };
  EXPECT_EQ(otherTries(), DWORD{FALSE});
  LeaveCriticalSection(&section);
  // Entered twice and left once, so the section is still held. Only the second leave lets the
  // other thread in.
  EXPECT_EQ(otherTries(), DWORD{FALSE});
  LeaveCriticalSection(&section);
  EXPECT_EQ(otherTries(), DWORD{TRUE});
  DeleteCriticalSection(&section);
}

TEST_F(Sync, InterlockedOperationsReturnWhatWindowsReturns) {
  struct Case {
    const char* name;
    std::function<LONG(LONG volatile*)> op;
    LONG start, result, after;
  };
  // Increment and decrement return the new value, the others the old one: exchange-add of 10 to 3
  // returns 3 and leaves 13. In the miss case 3 is compared with 4, so 7 is not stored.
  const Case cases[] = {
      {"increment", [](LONG volatile* v) { return InterlockedIncrement(v); }, 5, 6, 6},
      {"decrement", [](LONG volatile* v) { return InterlockedDecrement(v); }, 0, -1, -1},
      {"exchange", [](LONG volatile* v) { return InterlockedExchange(v, 9); }, 3, 3, 9},
      {"compare-exchange hit", [](LONG volatile* v) { return InterlockedCompareExchange(v, 7, 3); }, 3, 3, 7},
      {"compare-exchange miss", [](LONG volatile* v) { return InterlockedCompareExchange(v, 7, 4); }, 3, 3, 3},
      {"exchange-add", [](LONG volatile* v) { return InterlockedExchangeAdd(v, 10); }, 3, 3, 13},
  };
  for (const auto& c : cases) {
    LONG volatile value = c.start;
    EXPECT_EQ(c.op(&value), c.result) << c.name;
    EXPECT_EQ(value, c.after) << c.name;
  }
}

TEST_F(Sync, LastErrorBelongsToEachThread) {
  SetLastError(1234);
  EXPECT_EQ(onThreads(1, [] {
              SetLastError(99);
              return GetLastError();
            })[0],
            99u);
  // The other thread set 99 in the meantime, and this thread's 1234 must not be overwritten.
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
