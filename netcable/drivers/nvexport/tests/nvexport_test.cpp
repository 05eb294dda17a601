// The callback registry: records are empty until published, are kept per machine, and are never
// seen half-written.
#include <atomic>
#include <thread>

#include "kernel_testing.h"
#include "nvexport/nvexport.h"
#include "win32/threads.h"

namespace {

using kernel::testing::KernelMachine;
using kernel::testing::KernelTest;

// The bodies are empty because the tests only compare these addresses; the registry stores the
// pointers and does not call them.
void NTAPI RegisterA(CableDevice, UsbOperationTable*) {}
void NTAPI DeregisterA(CableDevice) {}
void NTAPI RegisterB(CableDevice, UsbOperationTable*) {}
void NTAPI DeregisterB(CableDevice) {}
void NTAPI Clean(UsbOperationTable*) {}

class NvexportTest : public KernelTest {
 protected:
  // The image is added once for the suite, while SetUp loads the driver anew for each test.
  static void SetUpTestSuite() { kernel::AddDriverImage(nvexport::Image()); }
  void SetUp() override { ASSERT_EQ(kernel::LoadDriver(kNvexportModule), STATUS_SUCCESS); }

  static NdisMCallBack Pair() {
    // Starting from a real pair means that a null in the result must have come from the registry.
    NdisMCallBack pair{RegisterB, DeregisterB};  // overwritten by the read
    // The call returns the pointer it was given, so the result is copied out before the local goes
    // away.
    return *GetNdisMCallBack(&pair);
  }
  static UsbFuncPtr Clean() {
    // The member function hides the global of the same name, hence the qualifier.
    UsbFuncPtr funcPtr{::Clean};
    return *GetUsbFuncPtr(&funcPtr);
  }
};

TEST_F(NvexportTest, RecordsAreEmptyUntilPublishedAndAfterReset) {
  EXPECT_EQ(Pair().Register, nullptr);
  EXPECT_EQ(Pair().Deregister, nullptr);
  EXPECT_EQ(Clean().CleanUsbQueue, nullptr);

  NdisMCallBack pair{RegisterA, DeregisterA};
  SetNdisMCallBack(&pair);
  UsbFuncPtr funcPtr{::Clean};
  SetUsbFuncPtr(&funcPtr);
  EXPECT_EQ(Pair().Register, RegisterA);
  EXPECT_EQ(Pair().Deregister, DeregisterA);
  EXPECT_EQ(Clean().CleanUsbQueue, ::Clean);

  ResetNdisMCallBack();
  ResetUsbFuncPtr();
  EXPECT_EQ(Pair().Register, nullptr);
  EXPECT_EQ(Clean().CleanUsbQueue, nullptr);
  EXPECT_EQ(kernel::UnloadDriver(kNvexportModule), STATUS_INVALID_DEVICE_REQUEST) << "it never unloads";
}

// The pair is published on the fixture's machine; after the scope switches to PC-B, a freshly
// loaded driver there must still read null.
TEST_F(NvexportTest, MachinesNeverSeeEachOthersRecords) {
  NdisMCallBack pair{RegisterA, DeregisterA};
  SetNdisMCallBack(&pair);
  KernelMachine other("PC-B");
  win32::MachineScope scope(other.machine());
  ASSERT_EQ(kernel::LoadDriver(kNvexportModule), STATUS_SUCCESS);
  EXPECT_EQ(Pair().Register, nullptr);
}

// The writer cycles through A, B and null without pause while this thread reads. RegisterA with
// DeregisterB, or one null beside a pointer, would be a torn read.
TEST_F(NvexportTest, ReadersSeeWholePairsWhilePairsChange) {
  std::atomic<bool> stop{false};
  std::thread writer = win32::StartThread([&] {
    NdisMCallBack a{RegisterA, DeregisterA};
    NdisMCallBack b{RegisterB, DeregisterB};
    while (!stop) {
      SetNdisMCallBack(&a);
      SetNdisMCallBack(&b);
      ResetNdisMCallBack();
    }
  });
  int mixed = 0;
  for (int i = 0; i < 20000; ++i) {
    const NdisMCallBack seen = Pair();
    const bool whole = (seen.Register == RegisterA && seen.Deregister == DeregisterA) ||
                       (seen.Register == RegisterB && seen.Deregister == DeregisterB) ||
                       (seen.Register == nullptr && seen.Deregister == nullptr);
    // Torn reads are counted and judged after the join. Leaving the test early would destroy a
    // joinable std::thread, which terminates the process.
    mixed += !whole;
  }
  // The writer loops until it sees this flag, so it must be set before the join.
  stop = true;
  writer.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
