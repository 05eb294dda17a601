// Plug and Play of the cable's device: load, names and links, start with the descriptors and the
// configuration, "CreateFileName", registration, stop and start, removal and unload, bad devices.
#include "cable_driver_fixture.h"
#include "nvexport/nvexport.h"
#include "nvkusb/nvkusb.h"
#include "usb_operations.h"

namespace nvkusb::testing {
namespace {

using kernel::CableChip;
using kernel::pnp::DevnodeState;
using kernel::usb::SetupPacket;

// Pool tag counted after an unload: 0 live blocks under it shows that nothing allocated with it
// was left behind.
constexpr ULONG kWdmTag = PoolTag("Wdm ");

// Picks the SET_CONFIGURATION requests (bRequest 9) out of the end's log, in order, and returns
// their configuration values. The value 0 deconfigures the device, so a stop followed by a start
// reads {0, 1}.
std::vector<USHORT> Configurations(kernel::CableEnd& end) {
  std::vector<USHORT> values;
  for (const SetupPacket& setup : end.controlRequests())
    if (setup.bRequest == 9) values.push_back(setup.wValue);
  return values;
}

using PlugTest = CableDriverTest;

TEST_F(PlugTest, PlugLoadsTheDriversAndStartsTheCable) {
  auto& chip = newChip();
  ASSERT_TRUE(chip.end(0).plug(pcA.machine()));
  win32::MachineScope scope(pcA.machine());
  EXPECT_TRUE(kernel::DriverLoaded("NVEXPORT.SYS"));
  EXPECT_TRUE(kernel::DriverLoaded(kNvkusbModule));
  const CableDevice cable = Cable(pcA);
  ASSERT_TRUE(cable);
  EXPECT_EQ(kernel::SymbolicLinkTarget("\\DosDevices\\nvkusb0"), "\\Device\\nvkusb0");
  EXPECT_EQ(Devnode(pcA).state, DevnodeState::Started);

  // The device descriptor, the configuration's head, then all of it, then the configuration.
  const std::vector<SetupPacket> expected{
      {0x80, 6, 0x0100, 0, 18}, {0x80, 6, 0x0200, 0, 9}, {0x80, 6, 0x0200, 0, 39}, {0x00, 9, 1, 0, 0}};
  // The whole log is compared, so an extra, missing or reordered request fails. The length 39 in
  // the third request comes from the 9-byte head read before it: 9 for the head, 9 for the
  // interface and 3 x 7 for the endpoints.
  EXPECT_EQ(chip.end(0).controlRequests(), expected);
  const CableExtension* extension = ExtensionOf(cable);
  EXPECT_EQ(extension->DeviceDescriptor.bcdDevice, CableChip::kDefaultRevision);
  ASSERT_EQ(extension->NumberOfEndpoints, 3u);
  // The pipes stand in the order of the endpoint descriptors: interrupt IN, bulk OUT, bulk IN. The
  // bulk pipes are expected with a 64 KB transfer limit in place of the USB stack's default.
  const std::vector<std::pair<USBD_PIPE_TYPE, ULONG>> pipes{{UsbdPipeTypeInterrupt, USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE},
                                                            {UsbdPipeTypeBulk, 65536},
                                                            {UsbdPipeTypeBulk, 65536}};
  for (std::size_t i = 0; i < pipes.size(); ++i) {
    EXPECT_EQ(extension->PipeTable[i].PipeType, pipes[i].first);
    EXPECT_EQ(extension->PipeTable[i].MaximumTransferSize, pipes[i].second);
  }
  EXPECT_EQ(CreateFileName(pcA), u"\\\\.\\nvkusb0");
  EXPECT_TRUE(Queued(pcA, cable)) << "no miniport runs yet";
}

TEST_F(PlugTest, StartedCableRegistersWithARunningAdapterElseWaitsInTheQueue) {
  for (bool adapterFirst : {true, false}) {
    if (adapterFirst) startAdapter(pcA);
    auto& chip = newChip();
    ASSERT_TRUE(chip.end(0).plug(pcA.machine()));
    const CableDevice cable = Cable(pcA);
    // With the adapter running, the plug alone registers the cable; without it the cable must sit
    // in the queue, so the two checks are opposites in either pass.
    EXPECT_EQ(Registrations(pcA, cable), adapterFirst ? 1 : 0);
    EXPECT_EQ(Queued(pcA, cable), !adapterFirst);
    if (!adapterFirst) startAdapter(pcA);
    // Both orders must end with exactly one registration; comparing the count also catches a cable
    // registered twice.
    EXPECT_EQ(Registrations(pcA, cable), 1) << adapterFirst;
    EXPECT_FALSE(Queued(pcA, cable));
    // Clears the machine for the second order. The test framework calls TearDown again after the
    // body, so it has to stand a repeated call.
    TearDown();
  }
}

TEST_F(PlugTest, SixtyFourCablesTakeTheNamesAndTheSixtyFifthIsRefused) {
  bind(pcA, "");  // no driver keys: fewer registry writes
  // The plug also succeeds for the 65th cable: its result says nothing about the driver's refusal,
  // which shows in the devnode below.
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(newChip().end(0).plug(pcA.machine()));
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(Cable(pcA, i)) << i;
  EXPECT_EQ(Devnode(pcA, 63).state, DevnodeState::Started);
  // Numbers 0 to 63 are taken, so index 64 is the 65th cable. It fails while being added, before
  // any start.
  EXPECT_EQ(Devnode(pcA, 64).state, DevnodeState::AddFailed);
  EXPECT_EQ(Devnode(pcA, 64).lastStatus, STATUS_OBJECT_NAME_COLLISION);
}

TEST_F(PlugTest, LinkNameHeldByAnotherDriverFailsTheCableAtOnce) {
  win32::MachineScope scope(pcA.machine());
  UNICODE_STRING link = RTL_CONSTANT_STRING(u"\\DosDevices\\nvkusb0");
  UNICODE_STRING other = RTL_CONSTANT_STRING(u"\\Device\\other0");
  // Takes the link name before the plug while the device name stays free, so the driver gets as
  // far as creating its device and then fails on the link.
  ASSERT_EQ(IoCreateSymbolicLink(&link, &other), STATUS_SUCCESS);
  ASSERT_TRUE(newChip().end(0).plug(pcA.machine()));
  EXPECT_EQ(Devnode(pcA).state, DevnodeState::AddFailed);
  EXPECT_EQ(Devnode(pcA).lastStatus, STATUS_OBJECT_NAME_COLLISION);
  EXPECT_FALSE(Cable(pcA, 0)) << "the device made for the name is deleted again";
  EXPECT_FALSE(Cable(pcA, 1)) << "no further number is tried";
  // The other driver's link must still exist here; a failed add that deleted the link it could not
  // create would make this call fail.
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
}

TEST_F(PlugTest, StopDeconfiguresOnceAndUnregistersAndStartConfiguresAgain) {
  startAdapter(pcA);
  auto& chip = newChip();
  ASSERT_TRUE(chip.end(0).plug(pcA.machine()));
  const CableDevice cable = Cable(pcA);
  const std::string instance = Devnode(pcA).instanceId;
  win32::MachineScope scope(pcA.machine());
  // Drops the requests of the first start, so that the log below holds what the stop and the
  // restart send.
  chip.end(0).clearLogs();
  ASSERT_EQ(kernel::pnp::StopDevice(instance), STATUS_SUCCESS);
  // Exactly one request with value 0: a second deconfiguration would make this {0, 0}.
  EXPECT_EQ(Configurations(chip.end(0)), std::vector<USHORT>{0});
  EXPECT_EQ(Registrations(pcA, cable), 0);
  UCHAR byte = 0;
  ULONG length = 1;
  EXPECT_EQ(UsbBulkRead(cable, &byte, &length), STATUS_INVALID_PARAMETER) << "a deconfigured device has no pipes";

  ASSERT_EQ(kernel::pnp::StartDevice(instance), STATUS_SUCCESS);
  // The log was not cleared after the stop, so the 0 is still in front of the new 1.
  EXPECT_EQ(Configurations(chip.end(0)), (std::vector<USHORT>{0, 1}));
  EXPECT_EQ(Registrations(pcA, cable), 1);
  EXPECT_EQ(CreateFileName(pcA), u"\\\\.\\nvkusb0");
}

TEST_F(PlugTest, RemovalEmptiesCreateFileNameAndTheLastOneUnloadsTheDriver) {
  startAdapter(pcA);
  auto& first = newChip();
  auto& second = newChip();
  ASSERT_TRUE(first.end(0).plug(pcA.machine()));
  ASSERT_TRUE(second.end(0).plug(pcA.machine()));
  // Fetched before the unplug because the lookup finds nothing afterwards, while the registration
  // count still needs the old value to search for.
  const CableDevice cable = Cable(pcA, 0);
  first.end(0).clearLogs();
  first.end(0).unplug();
  win32::MachineScope scope(pcA.machine());
  EXPECT_TRUE(Configurations(first.end(0)).empty()) << "a removed device is not deconfigured";
  EXPECT_EQ(CreateFileName(pcA, 0), u"");
  EXPECT_FALSE(Cable(pcA, 0));
  EXPECT_FALSE(kernel::SymbolicLinkTarget("\\DosDevices\\nvkusb0"));
  EXPECT_EQ(Registrations(pcA, cable), 0);
  EXPECT_TRUE(kernel::DriverLoaded(kNvkusbModule)) << "the second cable still runs";

  second.end(0).unplug();
  EXPECT_FALSE(kernel::DriverLoaded(kNvkusbModule));
  UsbFuncPtr funcPtr;
  // The function table can still be asked for after the driver is gone. Its entry must be null by
  // then, or a caller would jump into unloaded code.
  EXPECT_EQ(GetUsbFuncPtr(&funcPtr)->CleanUsbQueue, nullptr);
  EXPECT_EQ(kernel::LivePoolBlocks(kWdmTag), 0u);
}

TEST_F(PlugTest, WithoutADriverKeyTheStartGoesOnWithoutCreateFileName) {
  // The empty key leaves no place to store "CreateFileName"; the start must treat that as harmless
  // and still queue the cable.
  bind(pcA, "");
  ASSERT_TRUE(newChip().end(0).plug(pcA.machine()));
  EXPECT_EQ(Devnode(pcA).state, DevnodeState::Started);
  EXPECT_EQ(Devnode(pcA).driverKey, "");
  EXPECT_TRUE(Queued(pcA, Cable(pcA)));
}

// The configuration of a good end with `change` applied.
std::vector<UCHAR> Configuration(const std::function<void(std::vector<UCHAR>&)>& change) {
  // Each call changes its own copy, laid out as head at 0, interface at 9 and endpoints at 18, 25
  // and 32, 39 bytes in all.
  auto bytes = CableChip::ConfigurationDescriptor();
  change(bytes);
  return bytes;
}

// Writes the total length field, low byte first: 60 becomes 0x3C, 0x00. The vector keeps its size,
// so a caller can announce more or less than is sent.
void SetTotal(std::vector<UCHAR>& bytes, std::size_t total) {
  bytes[2] = static_cast<UCHAR>(total & 0xFF);
  bytes[3] = static_cast<UCHAR>(total >> 8);
}

TEST_F(PlugTest, MalformedConfigurationsFailTheStartCleanly) {
  struct Case {
    const char* what;
    std::vector<UCHAR> configuration;
  };
  // Each case breaks one rule of the descriptor walk. An endpoint at 32 with length 20 would end
  // at 52, past the 39 bytes; the single trailing byte makes the total 40 but has no room for a
  // type; byte 13 announces 4 endpoints where 3 follow. Lengths of 0 matter most, since a walk
  // that advances by them would never end.
  const std::vector<Case> cases{
      {"shorter than its head", Configuration([](auto& b) { b.resize(5); })},
      {"total under 9", Configuration([](auto& b) { SetTotal(b, 8); })},
      {"total beyond the bytes sent", Configuration([](auto& b) { SetTotal(b, 60); })},
      {"head of length 0", Configuration([](auto& b) { b[0] = 0; })},
      {"interface of length 0", Configuration([](auto& b) { b[9] = 0; })},
      {"endpoint running past the end", Configuration([](auto& b) { b[32] = 20; })},
      {"trailing single byte", Configuration([](auto& b) { b.push_back(7); SetTotal(b, b.size()); })},
      {"fewer endpoints than announced", Configuration([](auto& b) { b[13] = 4; })},
      {"no interface", Configuration([](auto& b) { b.resize(9); SetTotal(b, 9); })},
  };
  for (const auto& c : cases) {
    auto& chip = newChip();
    // The descriptor has to be replaced before the plug, because the start reads it during the
    // plug.
    chip.end(0).setDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, c.configuration);
    ASSERT_TRUE(chip.end(0).plug(pcA.machine()));
    // Chips and devnodes pile up over the cases, so the newest devnode is the last index, while
    // the cable's number is 0 again in each pass.
    const auto devnode = Devnode(pcA, chips.size() - 1);
    EXPECT_EQ(devnode.state, DevnodeState::StartFailed) << c.what;
    EXPECT_EQ(devnode.lastStatus, STATUS_DEVICE_CONFIGURATION_ERROR) << c.what;
    EXPECT_FALSE(Cable(pcA)) << c.what << ": the failed stack is removed";
    EXPECT_EQ(CreateFileName(pcA, chips.size() - 1), u"") << c.what;
    win32::MachineScope scope(pcA.machine());
    // The failed cable was the driver's sole device, so its removal must also unload the driver;
    // the next case then loads it afresh.
    EXPECT_FALSE(kernel::DriverLoaded(kNvkusbModule)) << c.what << ": not registered, nothing left";
    EXPECT_EQ(kernel::LivePoolBlocks(kWdmTag), 0u) << c.what;
  }
}

TEST_F(PlugTest, OtherDescriptorsAreSkippedAndEndpointsPastFourIgnored) {
  auto configuration = CableChip::ConfigurationDescriptor();
  // Goes in at offset 18, behind the interface descriptor, so byte 13 is still the endpoint count
  // when it is set below.
  configuration.insert(configuration.begin() + 18, {5, 0x24, 1, 2, 3});  // class-specific, before the endpoints
  for (UCHAR address : {0x84, 0x05, 0x86})
    configuration.insert(configuration.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, address, 2, 64, 0, 0});
  // Three original endpoints plus three added ones. The total becomes 39 + 5 + 21 = 65, so the
  // descriptor is well formed and nothing but the table's limit drops endpoints.
  configuration[13] = 6;
  SetTotal(configuration, configuration.size());
  auto& chip = newChip();
  chip.end(0).setDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, configuration);
  ASSERT_TRUE(chip.end(0).plug(pcA.machine()));
  ASSERT_EQ(Devnode(pcA).state, DevnodeState::Started);
  EXPECT_EQ(ExtensionOf(Cable(pcA))->NumberOfEndpoints, 4u);
  // The fourth entry is the first added endpoint: the table fills in descriptor order and 0x05 and
  // 0x86 are dropped.
  EXPECT_EQ(ExtensionOf(Cable(pcA))->PipeTable[3].EndpointAddress, 0x84);
}

// The configuration without the endpoint descriptor at `offset` (18: interrupt IN, 25: bulk OUT, 32: bulk IN).
std::vector<UCHAR> WithoutEndpoint(std::size_t offset) {
  // Removes the 7 bytes and corrects the count to 2 and the total to 32, so the start accepts the
  // configuration and just the pipe is missing.
  auto bytes = CableChip::ConfigurationDescriptor();
  bytes.erase(bytes.begin() + offset, bytes.begin() + offset + 7);
  bytes[13] = 2;
  SetTotal(bytes, bytes.size());
  return bytes;
}

TEST_F(PlugTest, CableWithoutAPipeRefusesTheOperationsThatNeedIt) {
  struct Case {
    std::size_t missing;
    const char* operation;
  };
  const std::vector<Case> cases{{18, "interrupt"}, {25, "write"}, {32, "read"}};
  for (const auto& c : cases) {
    auto& chip = newChip();
    chip.end(0).setDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, WithoutEndpoint(c.missing));
    ASSERT_TRUE(chip.end(0).plug(pcA.machine()));
    const CableDevice cable = Cable(pcA);
    // A missing pipe does not stop the start; the refusal comes when an operation needs that pipe.
    ASSERT_TRUE(cable) << c.operation;
    win32::MachineScope scope(pcA.machine());
    UCHAR buffer[8] = {};
    ULONG length = sizeof buffer;
    BulkWaitRecord wait{};
    const std::string operation = c.operation;
    const NTSTATUS status = operation == "interrupt" ? UsbInterruptRead(cable, buffer, &length)
                            : operation == "write"   ? UsbBulkWrite(cable, buffer, &length, &wait)
                                                     : UsbBulkRead(cable, buffer, &length);
    // This differs from the deconfigured cable, whose read answers STATUS_INVALID_PARAMETER.
    EXPECT_EQ(status, STATUS_INVALID_DEVICE_STATE) << c.operation;
    if (operation != "interrupt") {
      // A refused bulk call must report that nothing was moved, although the caller passed in 8.
      EXPECT_EQ(length, 0u) << c.operation;
    }
    // Frees number 0, under which the next pass looks up its cable.
    chip.end(0).unplug();
  }
}

}  // namespace
}  // namespace nvkusb::testing
