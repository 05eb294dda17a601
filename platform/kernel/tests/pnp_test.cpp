// Plug and Play and power with a recording function driver on a cable chip's end: the devnode, the
// stack's requests, the driver's load and unload, and the machine's power transitions.
#include "kernel/cable_chip.h"
#include "kernel/kernel.h"
#include "kernel/pnp.h"
#include "kernel_testing.h"
#include "recording_driver.h"
#include "winsys/machine_registry.h"
#include "winsys/utf16.h"

namespace kernel::testing {
namespace {

// The image, the driver binding and the DriverLoaded check have to agree on this name.
constexpr const char* kProbeModule = "PROBE.SYS";
constexpr const char* kUsbClass = "{36FC9E60-C465-11CF-8056-444553540000}";
// The part before the last backslash is the hardware ID given to BindDriver in SetUp, which is how
// the plugged chip finds its driver.
constexpr const char* kInstance = "USB\\VID_3D91&PID_0C47\\5&0&0&1";

// Plugging end 0 of the chip sets the Plug and Play manager going, and the recording driver logs
// each request that reaches it. Tests steer the driver through answer() and compare what events()
// returns with the expected order.
class PnpTest : public KernelTest {
 protected:
  // The driver image is added once for the suite, while the log, the answers and the binding are
  // set up for each test's machine.
  static void SetUpTestSuite() { AddDriverImage(RecordingDriverImage(kProbeModule)); }
  void SetUp() override {
    ResetRecordingDriver(pc.machine());
    pnp::BindDriver({"USB\\VID_3D91&PID_0C47", "probe", kProbeModule, kUsbClass, {}});
  }
  // Unplugs while the test's machine still exists; the chip itself is destroyed only after this.
  void TearDown() override { chip.end(0).unplug(); }
  // Taking the log empties it, so each check sees just what happened since the one before. A bare
  // call discards the events of the setup.
  std::vector<std::string> events() { return TakeDriverLog(pc.machine()); }
  void answer(RecordingDriverAnswers answers) { SetRecordingDriverAnswers(pc.machine(), answers); }
  // Needs at least one devnode, so call it after a plug. It returns a copy, and a later change
  // shows only in a new call.
  static pnp::Devnode Devnode() { return pnp::Devnodes().front(); }
  // Gives nullopt both for an absent value and for one that isn't a string.
  static std::optional<std::string> DevnodeValue(const char* name) {
    const auto value = winsys::MachineRegistry().value(std::string("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\") + kInstance, name);
    if (!value || !value->asString()) return std::nullopt;
    return winsys::Utf16ToUtf8(*value->asString());
  }

  CableChip chip;
};

using Events = std::vector<std::string>;

TEST_F(PnpTest, PlugBuildsAndStartsTheStackAndTheLastRemovalUnloadsTheDriver) {
  ASSERT_TRUE(chip.end(0).plug(pc.machine()));
  EXPECT_EQ(events(), (Events{"entry", "add", "start"}));
  EXPECT_EQ(Devnode().state, pnp::DevnodeState::Started);
  // The first device of the class gets instance number 0000 below the class key.
  const std::string driverKey = std::string(kUsbClass) + "\\0000";
  EXPECT_EQ(DevnodeValue("Service"), "probe");
  EXPECT_EQ(DevnodeValue("ClassGUID"), kUsbClass);
  EXPECT_EQ(DevnodeValue("Driver"), driverKey);
  EXPECT_EQ(Devnode().driverKey, "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + driverKey);
  EXPECT_TRUE(winsys::MachineRegistry().keyExists(Devnode().driverKey));

  EXPECT_EQ(pnp::StopDevice(kInstance), STATUS_SUCCESS);
  EXPECT_EQ(events(), (Events{"query-stop", "stop"}));
  EXPECT_EQ(pnp::StartDevice(kInstance), STATUS_SUCCESS);
  // Stopping left the driver and its device in place, so the restart sends no "entry" or "add".
  EXPECT_EQ(events(), (Events{"start"}));

  chip.end(0).unplug();
  // Pulling the cable can't be queried first: the driver hears of the loss, then gets its remove,
  // and unloads because that was its last device.
  EXPECT_EQ(events(), (Events{"surprise-removal", "remove", "unload"}));
  EXPECT_FALSE(DriverLoaded(kProbeModule));
  // The devnode outlives the device and simply has no physical device object while unplugged.
  EXPECT_EQ(Devnode().pdo, nullptr);

  ASSERT_TRUE(chip.end(0).plug(pc.machine()));
  EXPECT_EQ(events(), (Events{"entry", "add", "start"}));
  EXPECT_EQ(DevnodeValue("Driver"), driverKey) << "the devnode keeps its driver key";
}

TEST_F(PnpTest, FailedStartTakesTheStackDownAndKeepsThePhysicalDevice) {
  // The first answer is the status for the start request; the second says whether the driver calls
  // PoStartNextPowerIrp for its power IRPs.
  answer({STATUS_DEVICE_CONFIGURATION_ERROR, true});
  ASSERT_TRUE(chip.end(0).plug(pc.machine()));
  EXPECT_EQ(events(), (Events{"entry", "add", "start", "remove", "unload"}));
  EXPECT_EQ(Devnode().state, pnp::DevnodeState::StartFailed);
  EXPECT_EQ(Devnode().lastStatus, STATUS_DEVICE_CONFIGURATION_ERROR);
  // The chip is still plugged in, so its physical device stays and StartDevice can build a new
  // stack on it. That is why the retry begins with "entry" again.
  EXPECT_NE(Devnode().pdo, nullptr);

  answer({});
  EXPECT_EQ(pnp::StartDevice(kInstance), STATUS_SUCCESS);
  EXPECT_EQ(events(), (Events{"entry", "add", "start"}));
}

TEST_F(PnpTest, MachinePowerSendsSystemRequestsDownEveryStartedStack) {
  ASSERT_TRUE(chip.end(0).plug(pc.machine()));
  events();
  pnp::SuspendMachine();
  EXPECT_TRUE(pnp::MachineAsleep());
  pnp::ResumeMachine();
  EXPECT_FALSE(pnp::MachineAsleep());
  pnp::ShutdownMachine();
  // The numbers are SYSTEM_POWER_STATE values: 4 is sleeping S3, 1 is working and 6 is shutdown.
  // Only the suspend asks before it sets.
  EXPECT_EQ(events(), (Events{"query S4", "set S4", "set S1", "set S6"}));
}

TEST_F(PnpTest, PowerIrpThatMissesStartNextIsAViolation) {
  ASSERT_TRUE(chip.end(0).plug(pc.machine()));
  // Set after the plug, so the start succeeds and the driver's only lapse is in the power IRP of
  // the resume.
  answer({STATUS_SUCCESS, false});
  ViolationRecorder violations;
  pnp::ResumeMachine();
  ASSERT_EQ(violations.texts().size(), 1u);
  EXPECT_NE(violations.texts()[0].find("PoStartNextPowerIrp"), std::string::npos);
}

// Starts as pending, so STATUS_SUCCESS later can only have come from the completion callback.
struct Requested {
  bool called = false;
  NTSTATUS status = STATUS_PENDING;
};

void RecordRequested(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status) {
  auto* requested = static_cast<Requested*>(context);
  requested->called = true;
  requested->status = status->Status;
}

TEST_F(PnpTest, RequestedPowerIrpGoesDownTheStackAndCanBeMadeToFail) {
  ASSERT_TRUE(chip.end(0).plug(pc.machine()));
  events();
  const PDEVICE_OBJECT pdo = Devnode().pdo;
  POWER_STATE d3;
  d3.DeviceState = PowerDeviceD3;
  Requested requested;
  // The request reports pending even though its callback has already run by the time it returns;
  // the outcome comes through the callback alone.
  EXPECT_EQ(PoRequestPowerIrp(pdo, IRP_MN_SET_POWER, d3, RecordRequested, &requested, nullptr), STATUS_PENDING);
  EXPECT_TRUE(requested.called);
  EXPECT_EQ(requested.status, STATUS_SUCCESS);
  // PowerDeviceD3 has the value 4, hence "D4" in the log.
  EXPECT_EQ(events(), (Events{"set D4"}));

  // One failure is armed and the next request uses it up, so the request after that is refused for
  // its device object instead.
  pnp::FailPowerIrpRequests(1);
  EXPECT_EQ(PoRequestPowerIrp(pdo, IRP_MN_SET_POWER, d3, RecordRequested, &requested, nullptr),
            STATUS_INSUFFICIENT_RESOURCES);
  // IoGetAttachedDevice gives the top of the stack, which is the driver's device and not the
  // physical one.
  EXPECT_EQ(PoRequestPowerIrp(IoGetAttachedDevice(pdo), IRP_MN_SET_POWER, d3, RecordRequested, &requested, nullptr),
            STATUS_INVALID_PARAMETER)
      << "only for a physical device";
}

}  // namespace
}  // namespace kernel::testing
