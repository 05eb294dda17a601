// User mode on a machine: "\\.\name" handles that reach a device through its link, the caller's
// identity against the device's security, buffered controls and direct reads and writes, and the
// user address space that drivers probe.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/user_memory.h"
#include "kernel/user_mode.h"
#include "kernel_testing.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace {

using kernel::testing::KernelTest;
using kernel::user::CallerScope;

// What reached the test driver, and how it answers.
struct Seen {
  UCHAR major;
  KPROCESSOR_MODE mode;
  std::vector<UCHAR> bytes;  // a control's input, a write's data
};
// `information` is set apart from the size of `output`, so a test can let the driver claim more or
// fewer bytes than it supplies.
struct Answer {
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  std::vector<UCHAR> output;  // a control's output, a read's data
};
// A dispatch routine gets no pointer to the fixture, so these two lead Record to the running
// test's log and reply. SetUp sets them and TearDown clears them; Record follows them unchecked,
// so an IRP may reach it only in between.
std::vector<Seen>* seen = nullptr;
Answer* answer = nullptr;

// Serves all six major functions the fixture fills in. It logs the request, copies out the
// prepared output for controls and reads, and completes the IRP at once with the prepared status.
// Create, cleanup and close are logged with no bytes.
NTSTATUS Record(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  Seen record{stack->MajorFunction, irp->RequestorMode, {}};
  auto* system = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    // A buffered control has one system buffer for both directions, as large as the larger of the
    // two: 2 bytes in and 4 out make 4.
    const ULONG size = std::max(stack->Parameters.DeviceIoControl.InputBufferLength,
                                stack->Parameters.DeviceIoControl.OutputBufferLength);
    record.bytes.assign(system, system + size);  // the whole system buffer, input and zeros
    // Overwrites the input, which is why the log entry is taken first. The copy is capped, so an
    // output longer than the buffer is cut.
    std::memcpy(system, answer->output.data(), std::min<std::size_t>(answer->output.size(), size));
  } else if (stack->MajorFunction == IRP_MJ_WRITE || stack->MajorFunction == IRP_MJ_READ) {
    // The device does direct I/O, so the data of reads and writes is reached through the IRP's MDL
    // and not through a system buffer.
    auto* buffer = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
    const ULONG length = MmGetMdlByteCount(irp->MdlAddress);
    if (stack->MajorFunction == IRP_MJ_WRITE)
      record.bytes.assign(buffer, buffer + length);
    else
      std::memcpy(buffer, answer->output.data(), std::min<std::size_t>(answer->output.size(), length));
  }
  seen->push_back(std::move(record));
  irp->IoStatus.Status = answer->status;
  irp->IoStatus.Information = answer->information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // Returns the prepared status and not the one in the IRP, because an IRP must not be touched
  // once it is completed.
  return answer->status;
}

class UserModeTest : public KernelTest {
 protected:
  void SetUp() override {
    seen = &log;
    answer = &reply;
    for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE, IRP_MJ_READ, IRP_MJ_WRITE, IRP_MJ_DEVICE_CONTROL})
      driver.MajorFunction[major] = Record;
  }
  void TearDown() override {
    // Each link goes before the device it names, so no name is left leading to a deleted device.
    for (auto& [link, device] : made) {
      UNICODE_STRING name;
      RtlInitUnicodeString(&name, link.c_str());
      IoDeleteSymbolicLink(&name);
      IoDeleteDevice(device);
    }
    seen = nullptr;
    answer = nullptr;
  }
  // "\Device\<name>" with the link "\DosDevices\<name>", secured or not.
  void makeDevice(const std::u16string& name, bool secured) {
    const std::u16string deviceName = u"\\Device\\" + name;
    UNICODE_STRING counted;
    RtlInitUnicodeString(&counted, deviceName.c_str());
    PDEVICE_OBJECT device = nullptr;
    UNICODE_STRING security = RTL_CONSTANT_STRING(SDDL_DEVOBJ_SYS_ALL_ADM_ALL);
    ASSERT_EQ(secured ? IoCreateDeviceSecure(&driver, 0, &counted, FILE_DEVICE_UNKNOWN, 0, FALSE, &security, &device)
                      : IoCreateDevice(&driver, 0, &counted, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
              STATUS_SUCCESS);
    // Makes reads and writes arrive with an MDL, which Record relies on. Controls do not depend on
    // this flag.
    device->Flags |= DO_DIRECT_IO;
    // Noted before the link is made, so TearDown deletes the device even if creating the link
    // fails.
    made.emplace_back(u"\\DosDevices\\" + name, device);
    UNICODE_STRING link;
    // The counted string only points at the characters held in `made`, so it is used at once,
    // before another device can be added and move them.
    RtlInitUnicodeString(&link, made.back().first.c_str());
    ASSERT_EQ(IoCreateSymbolicLink(&link, &counted), STATUS_SUCCESS);
  }
  static HANDLE Open(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  std::vector<UCHAR> majors() const {
    std::vector<UCHAR> majors;
    for (const auto& record : log) majors.push_back(record.major);
    return majors;
  }

  DRIVER_OBJECT driver{};
  std::vector<std::pair<std::u16string, PDEVICE_OBJECT>> made;
  std::vector<Seen> log;
  Answer reply;
};

TEST_F(UserModeTest, OpenChecksTheCallerBeforeAnyIrpAndCloseCleansUpAndCloses) {
  makeDevice(u"secured0", true);
  makeDevice(u"open0", false);
  {
    // A caller who is not an administrator. The block ends this identity before the
    // administrator's scope begins.
    CallerScope user(false);
    EXPECT_EQ(Open("\\\\.\\secured0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(log.empty()) << "refused before the driver saw anything";
    HANDLE open = Open("\\\\.\\OPEN0");
    ASSERT_NE(open, INVALID_HANDLE_VALUE) << "names compare without case; no setting lets anyone in";
    CloseHandle(open);
  }
  // Forgets the IRPs of the open device, so that the list below holds only those of the secured
  // one.
  log.clear();
  CallerScope administrator(true);
  HANDLE handle = CreateFileW(u"\\\\.\\secured0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  // A single CloseHandle brings two IRPs: cleanup first, then close.
  EXPECT_EQ(majors(), (std::vector<UCHAR>{IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}));
  for (const auto& record : log) EXPECT_EQ(record.mode, UserMode);

  // The administrator passes the device's security, so this time the create IRP reaches Record and
  // the refusal is the driver's. The caller sees the same error either way.
  reply.status = STATUS_ACCESS_DENIED;
  EXPECT_EQ(Open("\\\\.\\secured0"), INVALID_HANDLE_VALUE) << "the driver's own refusal";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(UserModeTest, ControlsAreBufferedAndNeverCopyOutMoreThanTheOutput) {
  makeDevice(u"probe0", false);
  HANDLE handle = Open("\\\\.\\probe0");
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  struct Case {
    std::vector<UCHAR> input;
    DWORD outputSize;
    Answer answer;
    std::vector<UCHAR> systemBuffer;  // as the driver found it
    BOOL ok;
    DWORD error;
    std::vector<UCHAR> output;  // as the caller got it
  };
  // In the first case 2 bytes in and 4 out give a system buffer of 1, 2, 0, 0. The driver writes
  // four bytes but reports 3, so the caller gets 9, 8, 7 and its last byte keeps the 0xEE fill. In
  // the second the driver reports 5, but the caller has room for 2 and gets 2. The third fails, so
  // nothing is copied out although 2 bytes were reported.
  const std::vector<Case> cases{
      {{1, 2}, 4, {STATUS_SUCCESS, 3, {9, 8, 7, 6}}, {1, 2, 0, 0}, TRUE, ERROR_SUCCESS, {9, 8, 7, 0xEE}},
      {{1, 2, 3, 4, 5}, 2, {STATUS_SUCCESS, 5, {9, 8, 7}}, {1, 2, 3, 4, 5}, TRUE, ERROR_SUCCESS, {9, 8}},
      {{}, 2, {STATUS_INVALID_BUFFER_SIZE, 2, {9, 8}}, {0, 0}, FALSE, ERROR_INVALID_USER_BUFFER, {0xEE, 0xEE}},
      {{1}, 0, {STATUS_INVALID_DEVICE_REQUEST, 0, {}}, {1}, FALSE, ERROR_INVALID_FUNCTION, {}},
  };
  for (const auto& c : cases) {
    log.clear();
    reply = c.answer;
    std::vector<UCHAR> output(c.outputSize, 0xEE);
    std::vector<UCHAR> input = c.input;
    // No case expects 99, so the check below also proves that the call stored a count.
    DWORD returned = 99;
    EXPECT_EQ(DeviceIoControl(handle, 0x80002000, input.empty() ? nullptr : input.data(), DWORD(input.size()),
                              output.empty() ? nullptr : output.data(), c.outputSize, &returned, nullptr),
              c.ok);
    // The last error is read before any other call can change it, and only on failure, when it has
    // a meaning.
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].bytes, c.systemBuffer);
    EXPECT_EQ(output, c.output);
    // The count is the driver's figure capped at the output size, on failure too: the third case
    // returns 2 with its buffer untouched.
    EXPECT_EQ(returned, std::min<DWORD>(DWORD(c.answer.information), c.outputSize));
    // The driver's own NTSTATUS stays readable beside the Win32 error it was turned into.
    EXPECT_EQ(kernel::user::LastIoStatus().Status, c.answer.status);
  }
  CloseHandle(handle);
}

TEST_F(UserModeTest, ReadsAndWritesReachTheDriverThroughAnMdlOverTheCallersBuffer) {
  makeDevice(u"probe0", false);
  HANDLE handle = Open("\\\\.\\probe0");
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const std::array<UCHAR, 3> data{4, 5, 6};
  // Record does not work out a count from the data, so this is where the 3 bytes reported as
  // written come from.
  reply.information = 3;
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(handle, data.data(), 3, &done, nullptr));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(log.back().bytes, (std::vector<UCHAR>{4, 5, 6}));
  // The driver supplies 2 bytes for a read of 4, so the last two bytes of `room` must stay 0.
  reply = {STATUS_SUCCESS, 2, {7, 8}};
  std::array<UCHAR, 4> room{};
  ASSERT_TRUE(ReadFile(handle, room.data(), 4, &done, nullptr));
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(room, (std::array<UCHAR, 4>{7, 8, 0, 0}));
  EXPECT_EQ(log.back().mode, UserMode);
  CloseHandle(handle);
  // An ordinary file, with no driver behind its handle, to show that the control call tells the
  // two kinds of handle apart.
  HANDLE file = CreateFileA("plain.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeviceIoControl(file, 0x80002000, nullptr, 0, nullptr, 0, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION) << "a file has no controls";
  CloseHandle(file);
}

TEST_F(UserModeTest, ProbesAndCopiesSeeOnlyMappedUserMemory) {
  std::array<UCHAR, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = UCHAR(i);
  const ULONG base = kernel::user::MapUserBuffer(bytes.data(), bytes.size());
  // Mappings start on a 64 KB boundary and never in the lowest 64 KB, so small addresses such as
  // 0x1000 below can serve as unmapped ones.
  ASSERT_GE(base, 0x10000u);
  EXPECT_EQ(base % 0x10000, 0u);
  // The 16 bytes end at base + 16, so base + 20 overlaps nothing and is still refused, with 0 as
  // the result.
  EXPECT_EQ(kernel::user::MapUserBuffer(bytes.data(), 4, base + 20), 0u) << "the gap after a mapping stays unmapped";
  struct Case {
    ULONG address;
    SIZE_T length;
    NTSTATUS expected;
  };
  // The whole range must be mapped: 9 bytes from base + 8 end one byte too far, and base - 1
  // starts one too early. 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits and must not pass for a small
  // address. A length of 0 succeeds even at an unmapped address.
  const std::vector<Case> cases{
      {base, 16, STATUS_SUCCESS},          {base + 15, 1, STATUS_SUCCESS},
      {base + 8, 9, STATUS_ACCESS_VIOLATION}, {base - 1, 2, STATUS_ACCESS_VIOLATION},
      {0x00001000, 4, STATUS_ACCESS_VIOLATION}, {0xFFFFFFF0, 0x20, STATUS_ACCESS_VIOLATION},
      {0x7FFFFFFF, 1, STATUS_ACCESS_VIOLATION}, {0x00001000, 0, STATUS_SUCCESS},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProbeForRead(c.address, c.length, 1), c.expected) << std::hex << c.address << " " << c.length;
    std::array<UCHAR, 32> copy{};
    EXPECT_EQ(CopyFromUserAddress(copy.data(), c.address, c.length), c.expected);
    // With a length of 0 nothing was copied, and that case's address lies outside the mapping, so
    // the index into `bytes` would be out of range.
    if (c.expected == STATUS_SUCCESS && c.length) {
      EXPECT_EQ(copy[0], bytes[c.address - base]);
    }
  }
  kernel::user::UnmapUserBuffer(base);
  // The same address was readable before the unmapping, so the failure shows that the mapping is
  // really gone.
  EXPECT_EQ(ProbeForRead(base, 1, 1), STATUS_ACCESS_VIOLATION);
}

}  // namespace
