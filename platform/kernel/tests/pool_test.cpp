// Tagged pool: the audit names what lives, injected failures hit the chosen tag, misuse is reported.
#include "kernel/kernel.h"
#include "kernel/ndis.h"
#include "kernel_testing.h"

namespace {

using kernel::testing::KernelTest;
using kernel::testing::ViolationRecorder;

using PoolTest = KernelTest;

constexpr ULONG kNrvl = PoolTag("Nrvl");
// A tag is four characters, so the shorter name is padded with a space, and reports print that
// space too.
constexpr ULONG kWdm = PoolTag("Wdm ");

TEST_F(PoolTest, AuditNamesTheTagThatLeaks) {
  PVOID unit = nullptr;
  ASSERT_EQ(NdisAllocateMemoryWithTag(&unit, 100, kNrvl), NDIS_STATUS_SUCCESS);
  void* entry = ExAllocatePoolWithTag(NonPagedPool, 16, kWdm);
  ExFreePoolWithTag(entry, kWdm);
  // The freed "Wdm " block is gone from the map altogether; a tag with nothing alive has no zero
  // entry.
  EXPECT_EQ(kernel::LivePoolBlocks(), (std::map<std::string, std::size_t>{{"Nrvl", 1}}));
  EXPECT_EQ(kernel::PoolLeakReport(), "\"Nrvl\": 1 block(s), 100 bytes");
  // The length has to match the allocation, here 100, or the block isn't freed. With nothing left
  // the report is an empty string.
  NdisFreeMemory(unit, 100, 0);
  EXPECT_EQ(kernel::PoolLeakReport(), "");
}

TEST_F(PoolTest, InjectedFailuresHitOnlyTheirTagAndCount) {
  // Lets one "Wdm " allocation pass and fails the next two. So `first` succeeds, `second` and
  // `third` fail, and `fourth` succeeds again. The "Nrvl" request in between doesn't use up the
  // count.
  kernel::FailPoolAllocations(kWdm, 1, 2);
  void* other = ExAllocatePoolWithTag(NonPagedPool, 8, kNrvl);
  void* first = ExAllocatePoolWithTag(NonPagedPool, 8, kWdm);
  void* second = ExAllocatePoolWithTag(NonPagedPool, 8, kWdm);
  PVOID third = nullptr;
  // NDIS and Ex allocations draw on the same count. This route reports failure by status and also
  // nulls the pointer.
  const NDIS_STATUS status = NdisAllocateMemoryWithTag(&third, 8, kWdm);
  void* fourth = ExAllocatePoolWithTag(NonPagedPool, 8, kWdm);
  EXPECT_NE(other, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(status, NDIS_STATUS_FAILURE);
  EXPECT_EQ(third, nullptr);
  EXPECT_NE(fourth, nullptr);
  for (void* block : {other, first, fourth}) ExFreePool(block);
}

TEST_F(PoolTest, FreshBlocksAreNotZeroed) {
  auto* block = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, 4, kNrvl));
  EXPECT_NE(block[0], 0) << "drivers must zero what they allocate";
  ExFreePool(block);
}

TEST_F(PoolTest, MisuseIsReported) {
  ViolationRecorder violations;
  // The two mismatched frees leave the block alive, so the first ExFreePool is legitimate and the
  // second is the third violation. Four frees thus give three reports, in call order.
  void* block = ExAllocatePoolWithTag(NonPagedPool, 8, kNrvl);
  ExFreePoolWithTag(block, kWdm);  // wrong tag: not freed
  NdisFreeMemory(block, 9, 0);     // wrong length: not freed
  ExFreePool(block);
  ExFreePool(block);  // twice
  const auto texts = violations.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("tag Nrvl as tag Wdm "), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("8 bytes as 9"), std::string::npos) << texts[1];
  EXPECT_NE(texts[2].find("freed twice"), std::string::npos) << texts[2];
}

// Uses plain TEST because it needs two machines of its own instead of the one a fixture supplies.
TEST(PoolMachines, EachMachineHasItsOwnPool) {
  kernel::testing::KernelMachine a("PC-A");
  kernel::testing::KernelMachine b("PC-B");
  void* block;
  {
    // Pool calls act on the machine whose scope is current on this thread, so the block is charged
    // to PC-A.
    win32::MachineScope scope(a.machine());
    block = ExAllocatePoolWithTag(NonPagedPool, 8, kNrvl);
  }
  {
    win32::MachineScope scope(b.machine());
    EXPECT_EQ(kernel::LivePoolBlocks(kNrvl), 0u);
  }
  // The block has to be freed under the machine it came from, so PC-A is made current again first.
  win32::MachineScope scope(a.machine());
  EXPECT_EQ(kernel::LivePoolBlocks(kNrvl), 1u);
  ExFreePool(block);
}

}  // namespace
