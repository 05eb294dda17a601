// The cable's user-mode interface as an outside tool uses it: found through the registry, opened by
// an administrator, bulk reads and writes between two PCs, the device controls against the chip's
// log, beside the miniport's own use, across suspend and unplug.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "cable_driver_fixture.h"
#include "kernel/simulation.h"
#include "kernel/user_mode.h"
#include "nvkusb/nvkusb.h"
#include "nvkusb/user_interface.h"
#include "urb_submit.h"
#include "usb_operations.h"
#include "win32/files.h"
#include "win32/sync.h"
#include "winsys/machine_registry.h"
#include "winsys/utf16.h"

namespace nvkusb::testing {
namespace {

using kernel::CableChip;
using kernel::CableEnd;
using kernel::ControlTransferRecord;
using kernel::usb::SetupPacket;
using kernel::usb::UrbKind;
using Bytes = std::vector<UCHAR>;

// The registry keys a tool starts from: one subkey per cable under the hardware id, and the class
// keys to which a device's "Driver" value is relative.
constexpr const char* kCableDevices = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_3D91&PID_0C47";
constexpr const char* kClassKeys = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\";

// Outside tools compile these codes in, so the values are pinned. In the CTL_CODE layout
// 0x8000200C is device type 0x8000, function 0x803 (0x200C >> 2), buffered method and no access
// bits.
static_assert(IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR == 0x80002000);
static_assert(IOCTL_NVKUSB_VENDOR_READ == 0x8000200C);
static_assert(IOCTL_NVKUSB_VENDOR_WRITE == 0x80002010);
static_assert(IOCTL_NVKUSB_READ_INTERRUPT == 0x8000202C);
static_assert(IOCTL_NVKUSB_SEND_CLASS_REQUEST == 0x80002030);
static_assert(IOCTL_NVKUSB_SET_CLASS_SETUP == 0x80002034);

// Seed 5 gives 5, 12, 19 and so on modulo 256. As 7 is odd, all 256 values occur before the
// pattern repeats, so a dropped or shifted byte shows up in a comparison.
Bytes Pattern(std::size_t count, UCHAR seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<UCHAR>(seed + i * 7);
  return bytes;
}

template <class Record>
Bytes RecordBytes(const Record& record) {
  Bytes bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// An administrator's program on a machine: the outside tool.
class Tool {
 public:
  // The machine and the caller's rights stay in force for as long as the Tool lives, so tests keep
  // one in scope around the calls they make on a handle.
  explicit Tool(KernelMachine& pc, bool administrator = true) : machine_(pc.machine()), caller_(administrator) {}

  // "CreateFileName" of every cable the registry knows, found as a tool finds it: the devices of the
  // cable's hardware id, their "Driver", that driver key's value (with or without its NUL).
  std::vector<std::u16string> cableNames() const {
    auto& registry = winsys::MachineRegistry();
    std::vector<std::u16string> names;
    // A hardware id without a key counts as no cables rather than as an error.
    for (const auto& instance : registry.subkeyNames(kCableDevices).value_or(std::vector<std::string>{})) {
      const auto driver = registry.value(std::string(kCableDevices) + "\\" + instance, "Driver");
      // A device without a readable "Driver" value, or whose driver key has no string name, is
      // passed over so that the other cables are still found.
      if (!driver || !driver->asString()) continue;
      const auto value = registry.value(kClassKeys + winsys::Utf16ToUtf8(*driver->asString()), "CreateFileName");
      if (!value || value->type != winsys::kRegSz) continue;
      names.push_back(*value->asString());
    }
    return names;
  }

  HANDLE open(const std::u16string& name) const {
    // Opened without the overlapped flag, so requests on the handle block their thread. Tests that
    // need a pending read therefore issue it from an OnMachine thread.
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }

 private:
  win32::MachineScope machine_;
  kernel::user::CallerScope caller_;
};

struct Result {
  NTSTATUS status;
  ULONG_PTR information;
  Bytes output;
  bool operator==(const Result&) const = default;
};

// Shows the status in hex and only the size of the output, which keeps failure messages short for
// large buffers.
std::ostream& operator<<(std::ostream& out, const Result& result) {
  return out << std::hex << "{status " << result.status << ", information " << std::dec << result.information
             << ", " << result.output.size() << " bytes out}";
}

// One device control on `handle`: the raw status, Information and the bytes copied out.
Result Control(HANDLE handle, ULONG code, Bytes input, DWORD outputSize) {
  // The filler makes it visible when more bytes are reported as returned than were really written.
  Bytes output(outputSize, 0xEE);
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(handle, code, input.empty() ? nullptr : input.data(), static_cast<DWORD>(input.size()),
                                  output.empty() ? nullptr : output.data(), outputSize, &returned, nullptr);
  // Fetched straight after the call, before another request on this thread can replace it. It
  // holds the driver's own status and Information, which the Win32 result alone does not show.
  const IO_STATUS_BLOCK status = kernel::user::LastIoStatus();
  EXPECT_EQ(ok, NT_SUCCESS(status.Status));
  if (!ok) {
    EXPECT_EQ(GetLastError(), kernel::user::StatusToWin32Error(status.Status));
  }
  output.resize(ok ? returned : 0);
  return {status.Status, status.Information, output};
}

// The buffer's size on entry is the length asked for; on return it is cut to the bytes read. A
// caller that reuses the buffer without resizing it asks for that smaller length.
std::pair<NTSTATUS, ULONG_PTR> Read(HANDLE handle, Bytes& buffer) {
  DWORD done = 0;
  ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &done, nullptr);
  const IO_STATUS_BLOCK status = kernel::user::LastIoStatus();
  buffer.resize(done);
  return {status.Status, status.Information};
}

std::pair<NTSTATUS, ULONG_PTR> Write(HANDLE handle, const Bytes& bytes) {
  DWORD done = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  const IO_STATUS_BLOCK status = kernel::user::LastIoStatus();
  return {status.Status, status.Information};
}

class UserInterfaceTest : public JoinedCableTest {
 protected:
  // The tool's handle on B's cable ("\\.\nvkusb0" there), opened by an administrator.
  HANDLE openB() {
    // The Tool ends with this function but the handle stays open, so the caller sets up its own
    // machine scope before using or closing it.
    Tool tool(pcB);
    HANDLE handle = tool.open(u"\\\\.\\nvkusb0");
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    return handle;
  }
};

TEST_F(UserInterfaceTest, ToolFindsEachCableThroughTheDriverKeyWhileItIsStarted) {
  auto& second = newChip();
  // Only one end is plugged in, which is enough for the cable to start on pcA and get the next
  // number, nvkusb1.
  ASSERT_TRUE(second.end(0).plug(pcA.machine()));
  Tool tool(pcA);
  auto names = tool.cableNames();
  // Sorted because the order in which the registry lists the devices is not part of what is
  // tested.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names, (std::vector<std::u16string>{u"\\\\.\\nvkusb0", u"\\\\.\\nvkusb1"}));
  for (const auto& name : names) {
    EXPECT_LE(name.size(), 32u);
    HANDLE handle = tool.open(name);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Control(handle, IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR, {}, 18).output,
              CableChip::DeviceDescriptor(CableChip::kDefaultRevision));
    CloseHandle(handle);
  }

  // A stopped cable keeps its device and its name, but takes no request until it starts again.
  const std::string instance = Devnode(pcA, 1).instanceId;
  // This handle stays open across stop and start, which shows that requests fail in between and
  // work again afterwards without a new open.
  HANDLE handle = tool.open(u"\\\\.\\nvkusb1");
  ASSERT_EQ(kernel::pnp::StopDevice(instance), STATUS_SUCCESS);
  EXPECT_EQ(Control(handle, IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR, {}, 18).status, STATUS_INVALID_DEVICE_STATE);
  Bytes room(8);
  EXPECT_EQ(Read(handle, room).first, STATUS_INVALID_DEVICE_STATE);
  ASSERT_EQ(kernel::pnp::StartDevice(instance), STATUS_SUCCESS);
  EXPECT_EQ(CreateFileName(pcA, 1), u"\\\\.\\nvkusb1");
  EXPECT_EQ(Control(handle, IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR, {}, 18).status, STATUS_SUCCESS);
  CloseHandle(handle);
  chip->end(0).unplug();
  // Removal leaves the value in place but empties it, so the result is an empty string and not
  // nullopt.
  EXPECT_EQ(CreateFileName(pcA, 0), u"") << "removed";
  EXPECT_EQ(tool.open(u"\\\\.\\nvkusb0"), INVALID_HANDLE_VALUE) << "its link went with it";
}

TEST_F(UserInterfaceTest, OnlyAnAdministratorOpensTheCable) {
  {
    // The block ends the ordinary user's scopes before the administrator's begin.
    Tool user(pcA, false);
    EXPECT_EQ(user.open(u"\\\\.\\nvkusb0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  Tool administrator(pcA);
  HANDLE handle = administrator.open(u"\\\\.\\nvkusb0");
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
}

TEST_F(UserInterfaceTest, BulkWriteOnOnePcArrivesWholeAtAReadOnTheOther) {
  HANDLE reader = openB();
  // Larger than the 70,000 bytes sent, so the read has to end at the short chunk and not because
  // its buffer is full.
  Bytes received(100000);
  std::pair<NTSTATUS, ULONG_PTR> read{};
  OnMachine readerThread(pcB.machine(), [&] {
    // OnMachine sets only the machine, so the thread states its own caller rights.
    kernel::user::CallerScope administrator(true);
    read = Read(reader, received);
    return read.first;
  });
  // Waits until the read is really on the bus, so that the write below finds a reader.
  ASSERT_TRUE(WaitUntil([&] { return chip->end(1).outstanding(UrbKind::BulkIn) == 1; }));

  Tool tool(pcA);
  HANDLE writer = tool.open(u"\\\\.\\nvkusb0");
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  chip->end(0).setTap(true);
  const Bytes sent = Pattern(70000, 5);
  EXPECT_EQ(Write(writer, sent), (std::pair<NTSTATUS, ULONG_PTR>{STATUS_SUCCESS, 70000}));
  EXPECT_EQ(readerThread.join(), STATUS_SUCCESS);
  EXPECT_EQ(read.second, 70000u) << "a full chunk of 65,536 and a short one";
  EXPECT_EQ(received, sent);
  std::vector<std::size_t> transfers;
  for (const auto& transfer : chip->end(0).tapped()) transfers.push_back(transfer.size());
  // 70,000 bytes leave as one chunk of 65,536 and the remaining 4,464.
  EXPECT_EQ(transfers, (std::vector<std::size_t>{65536, 4464}));

  chip->end(0).clearLogs();
  Bytes none;
  EXPECT_EQ(Write(writer, none), (std::pair<NTSTATUS, ULONG_PTR>{STATUS_SUCCESS, 0}));
  // No one is writing to this end, so a zero-length read that did reach the bus would block the
  // test here.
  EXPECT_EQ(Read(writer, none), (std::pair<NTSTATUS, ULONG_PTR>{STATUS_SUCCESS, 0}));
  EXPECT_TRUE(chip->end(0).tapped().empty());
  EXPECT_EQ(chip->end(0).outstanding(UrbKind::BulkIn), 0u) << "a read of nothing puts nothing on the bus";
  CloseHandle(writer);
  CloseHandle(reader);
}

TEST_F(UserInterfaceTest, AWriteThatFailsReportsOnlyTheBytesWritten) {
  HANDLE handle = openB();
  chip->end(1).setTap(true);
  // Only the next bulk write on this end fails. It is the first of the two chunks that 70,000
  // bytes need, so Information has to be 0 and not the length asked for.
  chip->end(1).failNext(UrbKind::BulkOut);
  Tool tool(pcB);
  EXPECT_EQ(Write(handle, Pattern(70000, 1)), (std::pair<NTSTATUS, ULONG_PTR>{STATUS_UNSUCCESSFUL, 0}));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_TRUE(chip->end(1).tapped().empty()) << "the write stopped at its failing first chunk";
  CloseHandle(handle);
}

TEST_F(UserInterfaceTest, ControlCodesAnswerAsTheChipSees) {
  CableEnd& end = chip->end(1);
  end.setRegister(0x10, {0xA1});
  end.setRegister(0x20, {0xB1, 0xB2});
  std::array<UCHAR, 4> userBytes{1, 2, 3, 4};
  Tool tool(pcB);
  // Three of the four bytes are mapped. A request for 3 bytes at mapped + 1 therefore runs one
  // byte past the mapping, although the array itself goes on.
  const ULONG mapped = kernel::user::MapUserBuffer(userBytes.data(), 3);
  ASSERT_NE(mapped, 0u);
  auto vendor = [](USHORT value, ULONG length, ULONG data = 0, USHORT index = 7) {
    return RecordBytes(VendorRequest{value, 0, length, data, index, 0});
  };
  // One byte more than the class setup's length of 3, so the expected transfer carries C1, C2, C3
  // and leaves out C4.
  const Bytes classData{0xC1, 0xC2, 0xC3, 0xC4};
  struct Case {
    const char* what;
    ULONG code;
    Bytes input;
    DWORD outputSize;
    Result expected;
    // What the chip must have logged for this request alone; empty means that the request may not
    // cause a control transfer.
    std::vector<ControlTransferRecord> sent;
  };
  // Setup packets read type, request, value, index, length. Type 0xC0 is a vendor read, 0x40 a
  // vendor write and 0x21 a class request to an interface; vendor requests use 0x0C for one byte
  // and 4 for more. Lengths must fit the packet's 16 bits, so 0x10000 is refused even with enough
  // output room. The wrapping case starts at 0xFFFFFFF0, and adding 0x20 in 32 bits gives 0x10.
  // The order matters: the class requests depend on whether a setup has been stored before them.
  const std::vector<Case> cases{
      {"descriptor", IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR, {}, 18,
       {STATUS_SUCCESS, 18, CableChip::DeviceDescriptor(CableChip::kDefaultRevision)}, {}},
      {"descriptor into 17 bytes", IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR, {}, 17, {STATUS_SUCCESS, 0, {}}, {}},
      {"vendor read of 1", IOCTL_NVKUSB_VENDOR_READ, vendor(0x10, 1, 0, 2), 16, {STATUS_SUCCESS, 1, {0xA1}},
       {{{0xC0, 0x0C, 0x10, 2, 1}, {0xA1}}}},
      {"vendor read of 2", IOCTL_NVKUSB_VENDOR_READ, vendor(0x20, 2), 16, {STATUS_SUCCESS, 2, {0xB1, 0xB2}},
       {{{0xC0, 4, 0x20, 7, 2}, {0xB1, 0xB2}}}},
      {"vendor read answered short", IOCTL_NVKUSB_VENDOR_READ, vendor(0x20, 4), 16,
       {STATUS_SUCCESS, 2, {0xB1, 0xB2}}, {{{0xC0, 4, 0x20, 7, 4}, {0xB1, 0xB2}}}},
      {"vendor read over the output", IOCTL_NVKUSB_VENDOR_READ, vendor(0x20, 17), 16,
       {STATUS_INVALID_BUFFER_SIZE, 0, {}}, {}},
      {"vendor read over 16 bits", IOCTL_NVKUSB_VENDOR_READ, vendor(0x20, 0x10000), 0x10000,
       {STATUS_INVALID_PARAMETER, 0, {}}, {}},
      {"vendor read of a short record", IOCTL_NVKUSB_VENDOR_READ, Bytes(15), 16, {STATUS_INVALID_BUFFER_SIZE, 0, {}}, {}},
      {"vendor write", IOCTL_NVKUSB_VENDOR_WRITE, vendor(0x30, 3, mapped), 0, {STATUS_SUCCESS, 3, {}},
       {{{0x40, 4, 0x30, 7, 3}, {1, 2, 3}}}},
      {"vendor write of 1", IOCTL_NVKUSB_VENDOR_WRITE, vendor(0x31, 1, mapped + 2), 0, {STATUS_SUCCESS, 1, {}},
       {{{0x40, 0x0C, 0x31, 7, 1}, {3}}}},
      {"vendor write from nowhere", IOCTL_NVKUSB_VENDOR_WRITE, vendor(0x30, 3, 0x70000000), 0,
       {STATUS_ACCESS_VIOLATION, 0, {}}, {}},
      {"vendor write past its buffer", IOCTL_NVKUSB_VENDOR_WRITE, vendor(0x30, 3, mapped + 1), 0,
       {STATUS_ACCESS_VIOLATION, 0, {}}, {}},
      {"vendor write wrapping", IOCTL_NVKUSB_VENDOR_WRITE, vendor(0x30, 0x20, 0xFFFFFFF0), 0,
       {STATUS_ACCESS_VIOLATION, 0, {}}, {}},
      {"vendor write over 16 bits", IOCTL_NVKUSB_VENDOR_WRITE, vendor(0x30, 0x10000, mapped), 0,
       {STATUS_INVALID_PARAMETER, 0, {}}, {}},
      {"class request before any setup", IOCTL_NVKUSB_SEND_CLASS_REQUEST, classData, 0, {STATUS_SUCCESS, 0, {}},
       {{{0x21, 0, 0, 0, 0}, {}}}},
      {"short class setup", IOCTL_NVKUSB_SET_CLASS_SETUP, Bytes(7), 0, {STATUS_INVALID_BUFFER_SIZE, 0, {}}, {}},
      {"class setup", IOCTL_NVKUSB_SET_CLASS_SETUP, RecordBytes(ClassSetup{0x22, 0, 0x1234, 5, 3}), 0,
       {STATUS_SUCCESS, 0, {}}, {}},
      {"class request", IOCTL_NVKUSB_SEND_CLASS_REQUEST, classData, 0, {STATUS_SUCCESS, 0, {}},
       {{{0x21, 0x22, 0x1234, 5, 3}, {0xC1, 0xC2, 0xC3}}}},
      {"class request shorter than its setup", IOCTL_NVKUSB_SEND_CLASS_REQUEST, {0xC1, 0xC2}, 0,
       {STATUS_INVALID_BUFFER_SIZE, 0, {}}, {}},
      {"unknown code", 0x80002004, {1, 2}, 8, {STATUS_INVALID_DEVICE_REQUEST, 0, {}}, {}},
  };
  HANDLE handle = openB();
  for (const auto& c : cases) {
    // Cleared for each case so that the log holds only the transfers of the request under test.
    end.clearLogs();
    EXPECT_EQ(Control(handle, c.code, c.input, c.outputSize), c.expected) << c.what;
    EXPECT_EQ(end.controlTransfers(), c.sent) << c.what;
  }

  end.queueInterrupt({1, 2, 3, 4, 5, 6, 7, 8});
  // The packet has 8 bytes, so 7 is refused before anything is taken. The next call gets the same
  // packet, with its bytes in reverse order.
  EXPECT_EQ(Control(handle, IOCTL_NVKUSB_READ_INTERRUPT, {}, 7), (Result{STATUS_INVALID_BUFFER_SIZE, 0, {}}));
  EXPECT_EQ(Control(handle, IOCTL_NVKUSB_READ_INTERRUPT, {}, 8),
            (Result{STATUS_SUCCESS, 8, {8, 7, 6, 5, 4, 3, 2, 1}}))
      << "the packet the short buffer did not take is still there";
  CloseHandle(handle);
  kernel::user::UnmapUserBuffer(mapped);
}

TEST_F(UserInterfaceTest, NoMemoryForTheUrbOrTheDataSendsNothing) {
  std::array<UCHAR, 2> userBytes{9, 9};
  Tool tool(pcB);
  const ULONG mapped = kernel::user::MapUserBuffer(userBytes.data(), userBytes.size());
  HANDLE handle = openB();
  // A valid write of two mapped bytes, so the only thing that can fail it is the missing memory.
  const Bytes write = RecordBytes(VendorRequest{1, 0, 2, mapped, 0, 0});
  for (std::size_t after : {0, 1}) {  // the data buffer, then the URB
    chip->end(1).clearLogs();
    // Armed right before the request, because the number says how many allocations with this tag
    // still succeed: 0 fails the data buffer, 1 lets it through and fails the URB.
    kernel::FailPoolAllocations(kUrbTag, after);
    EXPECT_EQ(Control(handle, IOCTL_NVKUSB_VENDOR_WRITE, write, 0).status, STATUS_NO_MEMORY) << after;
    EXPECT_TRUE(chip->end(1).controlTransfers().empty());
  }
  // With no allocation let through, even a plain bulk read fails before it reaches the bus.
  kernel::FailPoolAllocations(kUrbTag, 0);
  Bytes room(8);
  EXPECT_EQ(Read(handle, room).first, STATUS_NO_MEMORY);
  CloseHandle(handle);
  kernel::user::UnmapUserBuffer(mapped);
}

TEST_F(UserInterfaceTest, MiniportCancelReachesItsOwnReadAndTheUsersAlike) {
  HANDLE handle = openB();
  Bytes userRoom(1000);
  std::pair<NTSTATUS, ULONG_PTR> userRead{};
  OnMachine user(pcB.machine(), [&] {
    userRead = Read(handle, userRoom);
    return userRead.first;
  });
  Bytes miniportRoom(24296);
  OnMachine receiveThread(pcB.machine(), [&] {
    ULONG length = static_cast<ULONG>(miniportRoom.size());
    // Calls the driver's operation directly, as the miniport does, while the other thread reads
    // through the file handle.
    return UsbBulkRead(cableB, miniportRoom.data(), &length);
  });
  // Both reads have to be outstanding before the cancel. One that arrived later would not be
  // cancelled, and its join would wait for data that never comes.
  ASSERT_TRUE(WaitUntil([&] { return chip->end(1).outstanding(UrbKind::BulkIn) == 2; }));
  {
    // The test's own thread has no current machine at this point, so it enters pcB just for the
    // call.
    win32::MachineScope scope(pcB.machine());
    EXPECT_EQ(UsbCancelIo(cableB, 0), 1);
  }
  EXPECT_EQ(receiveThread.join(), STATUS_CANCELLED);
  EXPECT_EQ(user.join(), STATUS_CANCELLED);
  EXPECT_EQ(userRead.second, 0u);
  EXPECT_EQ(chip->end(1).outstanding(UrbKind::BulkIn), 0u);
  Tool tool(pcB);
  CloseHandle(handle);
}

TEST_F(UserInterfaceTest, ClassRequestsNeverSendAMixOfTwoSetups) {
  // The two setups differ in request, value, index and length, so a packet that combines fields of
  // both matches neither.
  const ClassSetup first{0x31, 0, 0x1111, 0x0101, 1};
  const ClassSetup second{0x32, 0, 0x2222, 0x0202, 2};
  HANDLE handle = openB();
  std::atomic<bool> sending{true};
  OnMachine setter(pcB.machine(), [&] {
    kernel::user::CallerScope administrator(true);
    // Even rounds store the first setup and odd rounds the second, for as long as the main thread
    // is sending.
    for (int i = 0; sending; ++i) Control(handle, IOCTL_NVKUSB_SET_CLASS_SETUP, RecordBytes(i % 2 ? second : first), 0);
    return STATUS_SUCCESS;
  });
  {
    Tool tool(pcB);
    // Two data bytes are enough for either setup's length. The results are not looked at, since
    // the check is made on what the chip logged.
    for (int i = 0; i < 200; ++i) Control(handle, IOCTL_NVKUSB_SEND_CLASS_REQUEST, {1, 2}, 0);
  }
  // Has to come before the join, because the setter loops until it sees this.
  sending = false;
  setter.join();
  for (const auto& sent : chip->end(1).controlTransfers()) {
    const SetupPacket& setup = sent.setup;
    const bool isFirst = setup == SetupPacket{0x21, first.Request, first.Value, first.Index, first.Length};
    const bool isSecond = setup == SetupPacket{0x21, second.Request, second.Value, second.Index, second.Length};
    // Requests sent before the setter's first store go out with an all-zero setup, which is a
    // valid outcome.
    const bool isNone = setup == SetupPacket{0x21, 0, 0, 0, 0};
    EXPECT_TRUE(isFirst || isSecond || isNone) << int(setup.bRequest);
  }
  Tool tool(pcB);
  CloseHandle(handle);
}

TEST_F(UserInterfaceTest, SuspendFailsRequestsUntilResumeAndUnplugFailsAKeptHandle) {
  HANDLE handle = openB();
  {
    Tool tool(pcB);
    // The handle stays open through suspend and resume: requests fail while the machine is
    // suspended and succeed again without a new open.
    kernel::pnp::SuspendMachine();
    Bytes room(8);
    EXPECT_EQ(Read(handle, room).first, STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(Control(handle, IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR, {}, 18).status, STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(GetLastError(), ERROR_CRC);
    kernel::pnp::ResumeMachine();
    EXPECT_EQ(Control(handle, IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR, {}, 18).status, STATUS_SUCCESS);
  }

  Bytes room(64);
  std::pair<NTSTATUS, ULONG_PTR> pending{};
  OnMachine user(pcB.machine(), [&] {
    pending = Read(handle, room);
    return pending.first;
  });
  // The unplug must hit a read that is already on the bus. A read issued after it is refused with
  // STATUS_DELETE_PENDING instead, as checked further down.
  ASSERT_TRUE(WaitUntil([&] { return chip->end(1).outstanding(UrbKind::BulkIn) == 1; }));
  chip->end(1).unplug();
  EXPECT_EQ(user.join(), STATUS_DEVICE_NOT_CONNECTED) << "the read pending at the unplug gets the bus's error";
  Tool tool(pcB);
  // Only failure is required here; the exact status is left open.
  EXPECT_FALSE(NT_SUCCESS(Control(handle, IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR, {}, 18).status));
  Bytes more(64);
  EXPECT_EQ(Read(handle, more).first, STATUS_DELETE_PENDING);
  EXPECT_TRUE(kernel::DriverLoaded(kNvkusbModule)) << "the handle keeps the device";
  CloseHandle(handle);
  // Closing the last handle lets the device go, so the unload can succeed. TearDown expects the
  // driver to be gone, and the pool check then shows that the aborted read left no URB memory
  // behind.
  EXPECT_EQ(kernel::UnloadDriver(kNvkusbModule), STATUS_SUCCESS);
  EXPECT_EQ(kernel::LivePoolBlocks(kUrbTag), 0u);
}

}  // namespace
}  // namespace nvkusb::testing
