// User-mode handles on a machine's devices: "\\.\name" opens through the machine's "\DosDevices"
// links, and every call on the handle is one synchronous IRP from user mode.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "io_state.h"
#include "kernel/pool.h"
#include "kernel/user_mode.h"
#include "win32/devices.h"
#include "win32/machine.h"
#include "win32/sync.h"
#include "winsys/utf16.h"

namespace kernel::user {
namespace {

constexpr ULONG kSystemBufferTag = PoolTag("IoSb");
constexpr std::string_view kPrefix = "\\\\.\\";

// Both values are per thread: a caller's role and last status stay on the thread that made the
// calls, and a thread with no CallerScope counts as no administrator.
thread_local bool administrator = false;
thread_local IO_STATUS_BLOCK lastStatus{};

// "\DosDevices\<name>" for "\\.\<name>", else empty.
std::u16string LinkOf(std::string_view name) {
  // The name must be longer than the prefix, so a bare "\\.\" gives an empty link; "\\.\COM3"
  // gives the folded form of "\DosDevices\COM3".
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return {};
  return detail::FoldObjectName(u"\\DosDevices\\" + winsys::Utf8ToUtf16(name.substr(kPrefix.size())));
}

// The device a link of this machine names, referenced; null when there is none (or it is deleted).
PDEVICE_OBJECT ReferenceLinkedDevice(std::string_view name) {
  const std::u16string link = LinkOf(name);
  if (link.empty()) return nullptr;
  // Resolves in two steps under one lock, link to target name and target name to device, and
  // raises the count before letting go, so other holders of io.mutex see lookup and reference as
  // one step. The caller owes one ObDereferenceObject for a non-null result.
  auto& io = detail::ThisMachineIo();
  std::lock_guard lock(io.mutex);
  auto target = io.links.find(link);
  if (target == io.links.end()) return nullptr;
  auto device = io.devices.find(detail::FoldObjectName(target->second));
  if (device == io.devices.end() || detail::RecordOf(device->second)->deleted) return nullptr;
  ++device->second->ReferenceCount;
  return device->second;
}

bool AdministratorsOnly(PDEVICE_OBJECT device) {
  std::lock_guard lock(detail::ThisMachineIo().mutex);
  return detail::RecordOf(device)->administratorsOnly;
}

// Completion routine for Send. The waiting thread may free the IRP as soon as the event is set, so
// nothing here may touch it after KeSetEvent.
NTSTATUS SignalDone(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;  // the sender frees the IRP
}

// Sends one IRP from user mode to the top of `device`'s stack and waits for it; `prepare` fills its
// first stack location and buffers. Records the result as the thread's last status.
template <class Prepare>
IO_STATUS_BLOCK Send(PDEVICE_OBJECT device, UCHAR major, Prepare&& prepare) {
  // Starts at the top so that devices attached above the named one see the request too; the IRP is
  // sized by that top device's StackSize.
  PDEVICE_OBJECT top = IoGetAttachedDevice(device);
  PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
  if (!irp) return lastStatus = {STATUS_INSUFFICIENT_RESOURCES, 0};
  irp->RequestorMode = UserMode;
  // This is the answer the caller gets if a driver completes the IRP without setting a status.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = major;
  prepare(irp, stack);
  // The event may live on this stack frame because the wait below has no timeout and ends only
  // after SignalDone has set it.
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  // The three TRUEs ask for the routine on success, error and cancel; if one were missing, that
  // outcome would leave the wait below hanging.
  IoSetCompletionRoutine(irp, SignalDone, &done, TRUE, TRUE, TRUE);
  // The return value is not needed: whether the driver finished at once or later, the result is
  // read from IoStatus after the wait.
  IoCallDriver(top, irp);
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  lastStatus = irp->IoStatus;
  IoFreeIrp(irp);
  return lastStatus;
}

// Turns an I/O status into the Win32 convention. The byte count is stored on failure as well, and
// success resets the last error to ERROR_SUCCESS.
BOOL Result(const IO_STATUS_BLOCK& status, DWORD* done) {
  if (done) *done = static_cast<DWORD>(status.Information);
  if (NT_SUCCESS(status.Status)) {
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  ::SetLastError(StatusToWin32Error(status.Status));
  return FALSE;
}

// An open handle. It owns the device reference that Open took, and each operation enters the
// machine that opened it, whichever machine is current on the calling thread.
class KernelDeviceFile : public win32::DeviceFile {
 public:
  KernelDeviceFile(win32::Machine& machine, PDEVICE_OBJECT device) : machine_(machine), device_(device) {}
  ~KernelDeviceFile() override {
    win32::MachineScope scope(machine_);
    // Closing sends two IRPs of its own, so the status is saved and restored to keep the one the
    // thread saw last. The reference is dropped at the very end, because both sends still use the
    // device.
    const IO_STATUS_BLOCK kept = lastStatus;
    Send(device_, IRP_MJ_CLEANUP, [](PIRP, PIO_STACK_LOCATION) {});
    Send(device_, IRP_MJ_CLOSE, [](PIRP, PIO_STACK_LOCATION) {});
    lastStatus = kept;
    ObDereferenceObject(device_);
  }

  BOOL Read(void* buffer, DWORD count, DWORD* done) override { return Transfer(IRP_MJ_READ, buffer, count, done); }

  BOOL Write(const void* buffer, DWORD count, DWORD* done) override {
    return Transfer(IRP_MJ_WRITE, const_cast<void*>(buffer), count, done);
  }

  BOOL Control(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
               DWORD* returned) override {
    win32::MachineScope scope(machine_);
    // One system buffer carries both directions, so it takes the larger size. With 4 bytes in and
    // 16 out it has 16 bytes, the input in the first 4 and zeros after; if the driver reports 8,
    // then 8 are copied back, and a report of 40 is cut to 16.
    const DWORD size = std::max(inputSize, outputSize);
    PVOID system = nullptr;
    if (size) {
      system = ExAllocatePoolWithTag(NonPagedPool, size, kSystemBufferTag);
      if (!system) return Result(lastStatus = {STATUS_INSUFFICIENT_RESOURCES, 0}, returned);
      // Zeroed so that a driver reporting more bytes than it wrote hands back zeros or the
      // caller's own input, not old pool contents.
      std::memset(system, 0, size);
      if (inputSize && input) std::memcpy(system, input, inputSize);
    }
    IO_STATUS_BLOCK status = Send(device_, IRP_MJ_DEVICE_CONTROL, [&](PIRP irp, PIO_STACK_LOCATION stack) {
      irp->AssociatedIrp.SystemBuffer = system;
      stack->Parameters.DeviceIoControl.IoControlCode = code;
      stack->Parameters.DeviceIoControl.InputBufferLength = inputSize;
      stack->Parameters.DeviceIoControl.OutputBufferLength = outputSize;
    });
    // Never more than the caller's output, whatever the driver claimed.
    if (status.Information > outputSize) status.Information = outputSize;
    if (NT_SUCCESS(status.Status) && status.Information && output) std::memcpy(output, system, status.Information);
    if (system) ExFreePoolWithTag(system, kSystemBufferTag);
    return Result(status, returned);
  }

 private:
  // Shared by Read and Write. The MDL describes the caller's own buffer, so no bytes are copied
  // here, and it can sit on the stack because Send returns only once the IRP is complete.
  BOOL Transfer(UCHAR major, void* buffer, DWORD count, DWORD* done) {
    win32::MachineScope scope(machine_);
    MDL mdl{nullptr, buffer, count};
    IO_STATUS_BLOCK status = Send(device_, major, [&](PIRP irp, PIO_STACK_LOCATION stack) {
      // A transfer of zero bytes has no MDL; the Mm helpers answer a null MDL with a null address
      // and a count of 0.
      irp->MdlAddress = count ? &mdl : nullptr;
      stack->Parameters.Read.Length = count;  // Write.Length lies in the same place
    });
    if (status.Information > count) status.Information = count;
    return Result(status, done);
  }

  win32::Machine& machine_;
  PDEVICE_OBJECT device_;
};

std::shared_ptr<win32::DeviceFile> Open(const win32::DeviceOpenRequest& request) {
  PDEVICE_OBJECT device = ReferenceLinkedDevice(request.name);
  if (!device) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Decided before IRP_MJ_CREATE, so the driver never sees a refused caller. Send has not run on
  // this path, which is why lastStatus is set by hand.
  if (AdministratorsOnly(device) && !CallerIsAdministrator()) {
    ObDereferenceObject(device);
    lastStatus = {STATUS_ACCESS_DENIED, 0};
    ::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const IO_STATUS_BLOCK status = Send(device, IRP_MJ_CREATE, [](PIRP, PIO_STACK_LOCATION) {});
  // A refused create gets no CLEANUP or CLOSE, as no KernelDeviceFile exists yet; the reference is
  // dropped here instead.
  if (!NT_SUCCESS(status.Status)) {
    ObDereferenceObject(device);
    ::SetLastError(StatusToWin32Error(status.Status));
    return nullptr;
  }
  return std::make_shared<KernelDeviceFile>(win32::Machine::current(), device);
}

}  // namespace

// Saves the old role before setting the new one, so scopes nest. A scope must end on the thread
// that began it, because the role is thread-local.
CallerScope::CallerScope(bool isAdministrator) : previous_(administrator) { administrator = isAdministrator; }
CallerScope::~CallerScope() { administrator = previous_; }
bool CallerIsAdministrator() { return administrator; }

IO_STATUS_BLOCK LastIoStatus() { return lastStatus; }

DWORD StatusToWin32Error(NTSTATUS status) {
  switch (status) {
    case STATUS_SUCCESS:
      return ERROR_SUCCESS;
    case STATUS_ACCESS_DENIED:
    case STATUS_DELETE_PENDING:
      return ERROR_ACCESS_DENIED;
    case STATUS_INVALID_DEVICE_REQUEST:
      return ERROR_INVALID_FUNCTION;
    case STATUS_INVALID_PARAMETER:
      return ERROR_INVALID_PARAMETER;
    case STATUS_INVALID_BUFFER_SIZE:
      return ERROR_INVALID_USER_BUFFER;
    case STATUS_ACCESS_VIOLATION:
      return ERROR_NOACCESS;
    case STATUS_NO_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    case STATUS_INSUFFICIENT_RESOURCES:
      return ERROR_NO_SYSTEM_RESOURCES;
    case STATUS_CANCELLED:
      return ERROR_OPERATION_ABORTED;
    case STATUS_DEVICE_DATA_ERROR:
      return ERROR_CRC;
    case STATUS_INVALID_DEVICE_STATE:
      return ERROR_BAD_COMMAND;
    case STATUS_DEVICE_NOT_CONNECTED:
      return ERROR_DEVICE_NOT_CONNECTED;
    case STATUS_OBJECT_NAME_NOT_FOUND:
    case STATUS_NO_SUCH_DEVICE:
      return ERROR_FILE_NOT_FOUND;
    // Statuses without a case of their own end here, for example STATUS_UNSUCCESSFUL.
    default:
      return ERROR_GEN_FAILURE;
  }
}

void RegisterDosDeviceNames() {
  win32::RegisterDeviceNames(
      "kernel-dos-devices",
      [](std::string_view name) {
        // Only asks whether the name resolves and gives the reference straight back. Open looks
        // the name up again, so a link removed in between makes it fail with ERROR_FILE_NOT_FOUND.
        PDEVICE_OBJECT device = ReferenceLinkedDevice(name);
        if (device) ObDereferenceObject(device);
        return device != nullptr;
      },
      Open);
}

}  // namespace kernel::user
