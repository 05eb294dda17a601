// One machine with the USB driver and the miniport loaded and one adapter added (not initialised).
// Teardown removes the adapter and unloads both drivers; no "Nrvl" or "Wdm " block may be left.
#pragma once

#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "hhb_adapter.h"
#include "kernel/ndis_edge.h"
#include "kernel_testing.h"
#include "nvexport/nvexport.h"
#include "nvkusb/nvkusb.h"
#include "test_cable.h"
#include "usb_queue.h"

namespace netbulk::testing {

constexpr const char* kDriverKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";
constexpr const char* kService = "netbulk";
constexpr ULONG kWdmTag = PoolTag("Wdm ");

using nvkusb::testing::QueuedCables;
using nvkusb::testing::TestCable;

class MiniportTest : public kernel::testing::KernelTest {
 protected:
  static void SetUpTestSuite() {
    kernel::AddDriverImage(nvexport::Image());
    kernel::AddDriverImage(nvkusb::Image());
    kernel::AddDriverImage(netbulk::Image());
  }

  void SetUp() override {
    // These cables are device objects without a bus below them: no unit thread may start, so a
    // registered cable stays pending.
    kernel::FailThreadCreation(0, std::numeric_limits<std::size_t>::max());
    ASSERT_EQ(kernel::LoadDriver(kNvkusbModule), STATUS_SUCCESS);
    ASSERT_EQ(kernel::LoadDriver(kMiniportModule, kService), STATUS_SUCCESS);
    adapter = kernel::ndis::Adapter::Add({kService, kDriverKey});
    ASSERT_TRUE(adapter);
  }

  void TearDown() override {
    adapter->remove();
    for (CableDevice cable : QueuedCables()) nvkusb::UnregisterCable(cable);
    EXPECT_EQ(kernel::UnloadDriver(kMiniportModule), STATUS_SUCCESS);
    EXPECT_EQ(kernel::UnloadDriver(kNvkusbModule), STATUS_SUCCESS);
    EXPECT_EQ(kernel::LivePoolBlocks(kAdapterTag), 0u);
    EXPECT_EQ(kernel::LivePoolBlocks(kWdmTag), 0u);
  }

  static HHBAdapter* context() { return HHBMiniportBlock->Adapter; }

  static std::vector<CableDevice> pendingCables(HHBAdapter* adapter = context()) {
    std::vector<CableDevice> cables;
    KeWaitForSingleObject(&adapter->PendingCablesMutex, Executive, KernelMode, FALSE, nullptr);
    for (CableDevice cable : adapter->PendingCables)
      if (cable) cables.push_back(cable);
    KeReleaseMutex(&adapter->PendingCablesMutex, FALSE);
    return cables;
  }

  static NdisMCallBack publishedPair() {
    NdisMCallBack pair;
    return *GetNdisMCallBack(&pair);
  }

  // A unit as the data path would make it, without its threads.
  static UsbUnit* addUnit(CableDevice cable, UCHAR connected = 0) {
    UsbUnit* unit = nullptr;
    EXPECT_EQ(NdisAllocateMemoryWithTag(reinterpret_cast<PVOID*>(&unit), sizeof(UsbUnit), kAdapterTag),
              NDIS_STATUS_SUCCESS);
    NdisZeroMemory(unit, sizeof(UsbUnit));
    unit->Owner = context();
    unit->Cable = cable;
    unit->Connected = connected;
    ObReferenceObject(cable);  // as a unit holds its cable
    InsertUsbUnit(context(), unit);
    return unit;
  }

  // Waits (host time, bounded) until `condition` holds.
  static bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Cables live as long as the fixture: a halt in TearDown may still hand them back.
  TestCable cableA;
  TestCable cableB;
  TestCable cableC;
  std::shared_ptr<kernel::ndis::Adapter> adapter;
};

}  // namespace netbulk::testing
