#include "win32/unique_handle.h"

#include <gtest/gtest.h>

#include "testing/temp_machine.h"
#include "win32/machine.h"

namespace win32 {
namespace {

// A handle the table still knows answers a wait; a closed one fails it.
bool Open(HANDLE handle) { return WaitForSingleObject(handle, 0) != WAIT_FAILED; }

TEST(UniqueHandle, ClosesWhatItHoldsOnceAndOnlyThat) {
  suite::TempMachine pc;
  MachineScope scope{pc.machine()};
  HANDLE first = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE second = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE kept = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  {
    UniqueHandle owner(first);
    UniqueHandle moved(std::move(owner));
    EXPECT_FALSE(owner.valid());
    moved = UniqueHandle(second);  // closes the first
    EXPECT_FALSE(Open(first));
    EXPECT_TRUE(Open(second));
    UniqueHandle released(kept);
    EXPECT_EQ(released.Release(), kept);
    UniqueHandle none;
    UniqueHandle null(nullptr);
    EXPECT_FALSE(none.valid() || null.valid());
  }
  EXPECT_FALSE(Open(second));
  EXPECT_TRUE(Open(kept));
  CloseHandle(kept);
}

}  // namespace
}  // namespace win32
