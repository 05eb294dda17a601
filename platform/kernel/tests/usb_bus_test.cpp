// The root hub: devnodes of plugged devices, descriptors, configurations, transfer checks and unplug.
#include "cable_fixture.h"
#include "winsys/machine_registry.h"

namespace kernel::testing {
namespace {

using UsbBusTest = CableTest;

constexpr const char* kDevnodeKey = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_3D91&PID_0C47\\5&0&0&1";

TEST_F(UsbBusTest, PluggedDeviceGetsADevnodeWithItsHardwareIds) {
  // Devnodes() and MachineRegistry() take no machine argument; they answer for the machine current
  // in this scope.
  win32::MachineScope scope(pcA.machine());
  const auto devnodes = pnp::Devnodes();
  ASSERT_EQ(devnodes.size(), 1u);
  EXPECT_EQ(devnodes[0].instanceId, "USB\\VID_3D91&PID_0C47\\5&0&0&1");
  EXPECT_EQ(devnodes[0].state, pnp::DevnodeState::NoDriver);
  const auto ids = winsys::MachineRegistry().value(kDevnodeKey, "HardwareID")->asMultiString();
  // The order counts: the most specific ID, with the revision, comes first, and the general one
  // follows.
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"USB\\VID_3D91&PID_0C47&REV_0200", u"USB\\VID_3D91&PID_0C47"}));
  EXPECT_FALSE(winsys::MachineRegistry().value(kDevnodeKey, "Service")) << "no driver is bound";
}

TEST_F(UsbBusTest, DescriptorReadsGiveTheFirstBytesOfAShorterRoom) {
  struct Case {
    UCHAR type;
    ULONG room;
    ULONG received;
  };
  // The count received is the smaller of the room and the descriptor's length. The device
  // descriptor has 18 bytes, so room for 8 gives 8 and room for 64 gives 18; the whole
  // configuration has 39.
  const std::vector<Case> cases{{USB_DEVICE_DESCRIPTOR_TYPE, 8, 8},           {USB_DEVICE_DESCRIPTOR_TYPE, 64, 18},
                                {USB_CONFIGURATION_DESCRIPTOR_TYPE, 9, 9},    {USB_CONFIGURATION_DESCRIPTOR_TYPE, 255, 39}};
  for (const auto& c : cases) {
    auto read = a->getDescriptor(c.type, c.room);
    EXPECT_EQ(read->wait(), STATUS_SUCCESS);
    // The field went in as the room offered and comes back as the number of bytes moved.
    const ULONG received = read->urb.UrbControlDescriptorRequest.TransferBufferLength;
    EXPECT_EQ(received, c.received) << int(c.type) << " " << c.room;
    const auto whole = chip.end(0).descriptor(c.type);
    EXPECT_TRUE(std::equal(read->buffer.begin(), read->buffer.begin() + received, whole.begin()));
  }
}

TEST_F(UsbBusTest, ConfigurationReportsPipesWithTheTransferSizeAskedAndNoneDeconfigures) {
  // configure() puts the 4096 on the bulk pipes only, so the interrupt pipe is expected to keep
  // the default transfer size.
  ASSERT_EQ(a->configure(4096), STATUS_SUCCESS);
  struct Pipe {
    UCHAR endpoint;
    USBD_PIPE_TYPE type;
    USHORT packet;
    ULONG transfer;
  };
  const std::vector<Pipe> expected{{0x81, UsbdPipeTypeInterrupt, 8, USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE},
                                   {0x02, UsbdPipeTypeBulk, 64, 4096},
                                   {0x83, UsbdPipeTypeBulk, 64, 4096}};
  ASSERT_EQ(a->pipes().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(a->pipes()[i].EndpointAddress, expected[i].endpoint);
    EXPECT_EQ(a->pipes()[i].PipeType, expected[i].type);
    EXPECT_EQ(a->pipes()[i].MaximumPacketSize, expected[i].packet);
    EXPECT_EQ(a->pipes()[i].MaximumTransferSize, expected[i].transfer);
  }
  // One byte over the 4096 selected above.
  auto tooLong = a->write(Bytes(4097));
  EXPECT_EQ(tooLong->wait(), STATUS_INVALID_PARAMETER) << "longer than the pipe's transfer size";
  // Eight bytes fit the pipe, so only the direction can be the reason for the refusal.
  auto wrongWay = a->transfer(CableChip::kBulkOut, std::vector<UCHAR>(8), USBD_TRANSFER_DIRECTION_IN);
  EXPECT_EQ(wrongWay->wait(), STATUS_INVALID_PARAMETER) << "a read on an OUT pipe";

  ASSERT_EQ(a->deconfigure(), STATUS_SUCCESS);
  // deconfigure() leaves the client's pipe list as it was, so this write still finds the old bulk
  // OUT handle and sends it after the configuration is gone.
  auto stale = a->write(Bytes(1));
  EXPECT_EQ(stale->wait(), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(stale->urb.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
  std::vector<USHORT> configurations;
  // Request 9 is SET_CONFIGURATION and carries the configuration's value in wValue. The closing 0
  // comes from deconfigure().
  for (const auto& setup : chip.end(0).controlRequests())
    if (setup.bRequest == 9) configurations.push_back(setup.wValue);
  EXPECT_EQ(configurations, (std::vector<USHORT>{1, 1, 0}));
}

TEST_F(UsbBusTest, UnplugFailsPendingAndLaterUrbsOfADeviceStillReferenced) {
  const PDEVICE_OBJECT pdo = UsbClient::NewestDevice(pcA.machine());
  {
    win32::MachineScope scope(pcA.machine());
    ObReferenceObject(pdo);  // the physical device is deleted on removal, and kept while referenced
  }
  // This read must still be pending when the plug is pulled, or the test would not show how a
  // running URB is failed.
  auto pending = a->read(64);
  EXPECT_FALSE(pending->finished());
  chip.end(0).unplug();
  EXPECT_EQ(pending->wait(), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(pending->urb.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
  // This goes to the device object after its removal, which is possible only because of the
  // reference taken above.
  auto later = a->getDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 18);
  EXPECT_EQ(later->wait(), STATUS_DEVICE_NOT_CONNECTED);
  {
    win32::MachineScope scope(pcA.machine());
    // The devnode is not dropped from the list by the unplug; it stays there, marked as removed.
    EXPECT_EQ(pnp::Devnodes().front().state, pnp::DevnodeState::Removed);
    // Pairs with the reference above. After this the object may be gone, so `pdo` must not be used
    // again.
    ObDereferenceObject(pdo);
  }
  // Both requests have finished, so their destructors only free the IRPs and do not touch the
  // device object.
  pending.reset();
  later.reset();
  a.reset();
}

}  // namespace
}  // namespace kernel::testing
