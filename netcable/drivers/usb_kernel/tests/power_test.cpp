// Power and Plug and Play requests through the cable's stack: the device request made for a system
// request, every request passed to the device below, and the four orders of device stacks and
// adapters on suspend and resume.
#include "cable_driver_fixture.h"
#include "recording_driver.h"
#include "usb_operations.h"

namespace nvkusb::testing {
namespace {

using Log = std::vector<std::string>;
using kernel::pnp::PowerOrder;

// Taking the log also empties it, so each comparison covers just what happened since the previous
// one.
Log TakeFilterLog(win32::Machine& machine) { return kernel::testing::TakeDriverLog(machine); }

// Runs the cable's stack with a recording driver in it, whose log shows which requests the cable's
// driver passed down and in what order.
class FilteredStackTest : public CableDriverTest {
 protected:
  bool filtered() const override { return true; }
  void SetUp() override {
    CableDriverTest::SetUp();
    ASSERT_TRUE(newChip().end(0).plug(pcA.machine()));
    cable = Cable(pcA);
    // Checks the load and start, and clears them from the log so that the tests begin with an
    // empty one.
    EXPECT_EQ(TakeFilterLog(pcA.machine()), (Log{"entry", "add", "start"}));
  }
  ULONG devicePower() {
    win32::MachineScope scope(pcA.machine());
    return UsbGetPowerState(cable, 1);
  }
  CableDevice cable = nullptr;
};

TEST_F(FilteredStackTest, SuspendPowersTheDeviceDownBeforeTheSystemRequestGoesOn) {
  win32::MachineScope scope(pcA.machine());
  kernel::pnp::SuspendMachine();
  // The log shows raw enumeration values, which start at "unspecified" = 0: S4 is
  // PowerSystemSleeping3 and D4 is PowerDeviceD3. The system request must come last, after the
  // device request made for it.
  EXPECT_EQ(TakeFilterLog(pcA.machine()), (Log{"query S4", "set D4", "set S4"}));
  EXPECT_EQ(devicePower(), ULONG(PowerDeviceD3));
  kernel::pnp::ResumeMachine();
  // D1 and S1 are PowerDeviceD0 and PowerSystemWorking. On the way up, too, the device request
  // reaches the lower driver before the system request.
  EXPECT_EQ(TakeFilterLog(pcA.machine()), (Log{"set D1", "set S1"}));
  EXPECT_EQ(devicePower(), ULONG(PowerDeviceD0));
}

// Completion callback of the power request below. It writes through the context, so the caller's
// NTSTATUS must live until the request ends.
void NoteStatus(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status) {
  *static_cast<NTSTATUS*>(context) = status->Status;
}

TEST_F(FilteredStackTest, WaitWakeAndASystemRequestWithoutItsDeviceRequestStillGoDown) {
  win32::MachineScope scope(pcA.machine());
  // The starting value differs from the expected answer, so a callback that never ran would be
  // noticed.
  NTSTATUS waitWake = STATUS_PENDING;
  POWER_STATE none{};
  // STATUS_PENDING is this call's success value; the request's real result arrives through
  // NoteStatus.
  ASSERT_EQ(PoRequestPowerIrp(ExtensionOf(cable)->PhysicalDeviceObject, IRP_MN_WAIT_WAKE, none, NoteStatus, &waitWake,
                              nullptr),
            STATUS_PENDING);
  EXPECT_EQ(waitWake, STATUS_NOT_SUPPORTED) << "answered by the bus below";
  EXPECT_EQ(TakeFilterLog(pcA.machine()), Log{"wait-wake"});

  // Makes one power request fail to be created, the one the driver needs on suspend. The system
  // request must still be passed down, or the machine's suspend would hang on it.
  kernel::pnp::FailPowerIrpRequests(1);
  kernel::pnp::SuspendMachine();
  EXPECT_EQ(TakeFilterLog(pcA.machine()), (Log{"query S4", "set S4"}));
  EXPECT_EQ(devicePower(), ULONG(PowerDeviceD0)) << "no device request was made";
  kernel::pnp::ResumeMachine();
  // The device never left D0, and no device request appears on resume either.
  EXPECT_EQ(TakeFilterLog(pcA.machine()), Log{"set S1"});
}

TEST_F(FilteredStackTest, EveryPlugAndPlayRequestPassesTheDeviceBelow) {
  const std::string instance = Devnode(pcA).instanceId;
  {
    win32::MachineScope scope(pcA.machine());
    ASSERT_EQ(kernel::pnp::StopDevice(instance), STATUS_SUCCESS);
    ASSERT_EQ(kernel::pnp::StartDevice(instance), STATUS_SUCCESS);
  }
  // Outside the scope above, so the unplug runs after the stop and start are over. Its removal of
  // the only cable accounts for the last three log entries.
  chips.front()->end(0).unplug();
  EXPECT_EQ(TakeFilterLog(pcA.machine()), (Log{"query-stop", "stop", "start", "surprise-removal", "remove", "unload"}));
}

TEST_F(CableDriverTest, EveryPowerOrderLeavesEachCableRegisteredOnceWithTheAdapter) {
  startAdapter(pcA);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(newChip().end(0).plug(pcA.machine()));
  const std::vector<CableDevice> cables{Cable(pcA, 0), Cable(pcA, 1)};
  // All four combinations run on the same two cables without replugging, so a registration left
  // over from one round would show as a count of 2 in the next.
  for (PowerOrder down : {PowerOrder::StacksFirst, PowerOrder::AdaptersFirst}) {
    for (PowerOrder up : {PowerOrder::StacksFirst, PowerOrder::AdaptersFirst}) {
      const auto order = std::to_string(int(down)) + "/" + std::to_string(int(up));
      {
        win32::MachineScope scope(pcA.machine());
        kernel::pnp::SuspendMachine(down);
        for (CableDevice cable : cables) {
          EXPECT_EQ(UsbGetPowerState(cable, 1), ULONG(PowerDeviceD3)) << order;
          // While suspended, the cables must be back in the queue, because that is where the
          // adapter finds them on resume.
          EXPECT_TRUE(Queued(pcA, cable)) << order << ": handed back by the halt";
        }
        kernel::pnp::ResumeMachine(up);
      }
      for (CableDevice cable : cables) {
        // Checked after the resume in both orders: a stack that powers up before the adapter and
        // one that powers up after it must both end with a single registration.
        EXPECT_EQ(Registrations(pcA, cable), 1) << order;
        EXPECT_FALSE(Queued(pcA, cable)) << order;
      }
    }
  }
}

}  // namespace
}  // namespace nvkusb::testing
