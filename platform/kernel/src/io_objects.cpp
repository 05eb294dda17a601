// Device objects, their names and links, device stacks and object references.
#include <cstring>
#include <new>

#include "current_thread.h"
#include "io_state.h"
#include "kernel/simulation.h"
#include "kernel/user_mode.h"
#include "machine_kernel.h"
#include "win32/machine.h"
#include "winsys/utf16.h"

namespace kernel::detail {
namespace {

constexpr std::align_val_t kDeviceAlignment{16};

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32.
constexpr std::size_t RoundUp(std::size_t size) { return (size + 15) & ~std::size_t{15}; }

// One block: the device object, the I/O manager's record, then the driver's extension.
struct DeviceBlock {
  // The two leading parts are rounded so that the record and the extension each start on a 16-byte
  // boundary; the extension is last and needs no padding. The two offset functions below must
  // follow the same layout.
  static std::size_t size(ULONG extensionSize) {
    return RoundUp(sizeof(DEVICE_OBJECT)) + RoundUp(sizeof(DeviceRecord)) + extensionSize;
  }
  static void* extensionOf(void* block) {
    return static_cast<UCHAR*>(block) + RoundUp(sizeof(DEVICE_OBJECT)) + RoundUp(sizeof(DeviceRecord));
  }
  static DeviceRecord* recordOf(void* block) {
    return reinterpret_cast<DeviceRecord*>(static_cast<UCHAR*>(block) + RoundUp(sizeof(DEVICE_OBJECT)));
  }
};

// The record was built by placement new, so its destructor is run by hand to release its strings.
// The delete has to name the alignment used by the allocation.
void FreeDevice(PDEVICE_OBJECT device) {
  RecordOf(device)->~DeviceRecord();
  ::operator delete(static_cast<void*>(device), kDeviceAlignment);
}

// A null name reads as empty, which means an unnamed device to IoCreateDevice and an invalid name
// to IoCreateSymbolicLink.
std::u16string_view ViewOf(PUNICODE_STRING text) { return text ? View(*text) : std::u16string_view(); }

void UnlinkFromDriver(PDEVICE_OBJECT device) {
  PDRIVER_OBJECT driver = device->DriverObject;
  if (!driver) return;
  // Walking the links rather than the devices lets the list head and a later entry be unlinked by
  // the same assignment. A device that is not in the list leaves it unchanged.
  PDEVICE_OBJECT* link = &driver->DeviceObject;
  while (*link && *link != device) link = &(*link)->NextDevice;
  if (*link) *link = device->NextDevice;
  device->NextDevice = nullptr;
}

}  // namespace

// Takes every live device whatever its reference count, including those deleted but still
// referenced.
IoState::~IoState() {
  for (PDEVICE_OBJECT device : live) FreeDevice(device);
}

void IoState::freeIfUnusedLocked(PDEVICE_OBJECT device) {
  DeviceRecord* record = RecordOf(device);
  // Deletion and the last dereference can come in either order; whichever comes second frees the
  // block. Callers must not touch the device or its record afterwards.
  if (!record || !record->deleted || device->ReferenceCount > 0) return;
  live.erase(device);
  FreeDevice(device);
}

std::u16string FoldObjectName(std::u16string_view name) {
  std::u16string folded(name);
  // Folds ASCII letters only; other letters must match exactly.
  for (auto& unit : folded)
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  constexpr std::u16string_view kShort = u"\\??\\";
  if (folded.starts_with(kShort)) folded = u"\\DOSDEVICES\\" + folded.substr(kShort.size());
  return folded;
}

IoState& ThisMachineIo() { return ThisMachineKernel().io; }

bool DriverHasDevices(PDRIVER_OBJECT driver) {
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  // The live set is searched, not the driver's own list, because IoDeleteDevice takes a device off
  // that list even while references keep it alive.
  for (PDEVICE_OBJECT device : io.live)
    if (device->DriverObject == driver) return true;
  return false;
}

}  // namespace kernel::detail

using kernel::detail::DeviceRecord;
using kernel::detail::FoldObjectName;
using kernel::detail::RecordOf;
using kernel::detail::ThisMachineIo;

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize, PUNICODE_STRING deviceName,
                        DEVICE_TYPE deviceType, ULONG deviceCharacteristics, BOOLEAN /*exclusive*/,
                        PDEVICE_OBJECT* deviceObject) {
  *deviceObject = nullptr;
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "IoCreateDevice")) return STATUS_UNSUCCESSFUL;
  const std::u16string_view name = kernel::detail::ViewOf(deviceName);
  const std::u16string folded = FoldObjectName(name);
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  // Unnamed devices skip this test, so there can be many of them; names differing only in case
  // collide.
  if (!name.empty() && io.devices.count(folded)) return STATUS_OBJECT_NAME_COLLISION;

  using Block = kernel::detail::DeviceBlock;
  void* block = ::operator new(Block::size(deviceExtensionSize), kernel::detail::kDeviceAlignment, std::nothrow);
  if (!block) return STATUS_INSUFFICIENT_RESOURCES;
  // Must come before the record is constructed, which it would wipe. It also gives the driver a
  // zeroed extension and starts the device with no references and nothing attached.
  std::memset(block, 0, Block::size(deviceExtensionSize));
  auto* device = static_cast<PDEVICE_OBJECT>(block);
  auto* record = new (Block::recordOf(block)) DeviceRecord{&win32::Machine::current(), std::u16string(name), nullptr,
                                                           false, {}};
  device->DriverObject = driverObject;
  device->DeviceExtension = deviceExtensionSize ? Block::extensionOf(block) : nullptr;
  device->DeviceType = deviceType;
  device->Characteristics = deviceCharacteristics;
  device->StackSize = 1;
  device->Flags = DO_DEVICE_INITIALIZING;
  device->DeviceObjectExtension = record;
  if (driverObject) {
    // New devices go to the front, so a driver's list runs from newest to oldest.
    device->NextDevice = driverObject->DeviceObject;
    driverObject->DeviceObject = device;
  }
  if (!name.empty()) io.devices.emplace(folded, device);
  io.live.insert(device);
  *deviceObject = device;
  return STATUS_SUCCESS;
}

NTSTATUS IoCreateDeviceSecure(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize, PUNICODE_STRING deviceName,
                              DEVICE_TYPE deviceType, ULONG deviceCharacteristics, BOOLEAN exclusive,
                              PCUNICODE_STRING defaultSddl, PDEVICE_OBJECT* deviceObject) {
  *deviceObject = nullptr;
  // The text must match this one descriptor exactly; an equivalent one spelt differently is
  // refused, before a device is made.
  if (!defaultSddl || kernel::View(*defaultSddl) != std::u16string_view(SDDL_DEVOBJ_SYS_ALL_ADM_ALL)) return STATUS_INVALID_PARAMETER;
  const NTSTATUS status = IoCreateDevice(driverObject, deviceExtensionSize, deviceName, deviceType,
                                         deviceCharacteristics, exclusive, deviceObject);
  if (NT_SUCCESS(status)) {
    std::lock_guard lock(ThisMachineIo().mutex);
    RecordOf(*deviceObject)->administratorsOnly = true;
  }
  return status;
}

void IoDeleteDevice(PDEVICE_OBJECT deviceObject) {
  DeviceRecord* record = RecordOf(deviceObject);
  if (!record) {
    kernel::ReportViolation("IoDeleteDevice of a device IoCreateDevice did not make");
    return;
  }
  auto& io = ThisMachineIo();
  // Problems are noted under the lock and reported after it is released, since the mutex must not
  // be held while calling out.
  std::string problem;
  {
    std::lock_guard lock(io.mutex);
    if (record->deleted) {
      problem = "IoDeleteDevice of a device deleted already";
    } else {
      // Being attached is reported but does not stop the deletion.
      if (record->attachedTo) problem = "IoDeleteDevice of a device still attached to a stack";
      record->deleted = true;
      // The name goes at once, so a new device can take it while references still keep the old one
      // alive.
      if (!record->name.empty()) io.devices.erase(FoldObjectName(record->name));
      kernel::detail::UnlinkFromDriver(deviceObject);
      // May free the device together with its record; after this only the local string is used.
      io.freeIfUnusedLocked(deviceObject);
    }
  }
  if (!problem.empty()) kernel::ReportViolation(problem);
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING symbolicLinkName, PUNICODE_STRING deviceName) {
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "IoCreateSymbolicLink")) return STATUS_UNSUCCESSFUL;
  const auto link = FoldObjectName(kernel::detail::ViewOf(symbolicLinkName));
  if (link.empty()) return STATUS_OBJECT_NAME_INVALID;
  kernel::user::RegisterDosDeviceNames();  // user mode reaches links as "\\.\name"
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  if (io.links.count(link)) return STATUS_OBJECT_NAME_COLLISION;
  // The target is stored as given and not looked up, so a link can be made before its device
  // exists.
  io.links.emplace(link, std::u16string(kernel::detail::ViewOf(deviceName)));
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING symbolicLinkName) {
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "IoDeleteSymbolicLink")) return STATUS_UNSUCCESSFUL;
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  return io.links.erase(FoldObjectName(kernel::detail::ViewOf(symbolicLinkName))) ? STATUS_SUCCESS
                                                                                   : STATUS_OBJECT_NAME_NOT_FOUND;
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  // The source goes on top of the whole stack, so the device returned need not be the target: with
  // B already on A, attaching C to A puts it on B and returns B.
  PDEVICE_OBJECT top = target;
  while (top->AttachedDevice) top = top->AttachedDevice;
  DeviceRecord* topRecord = RecordOf(top);
  // Checked before anything changes, so a refused attach leaves both devices as they were.
  if (topRecord && topRecord->deleted) return nullptr;
  top->AttachedDevice = source;
  // An IRP needs one stack location per device, so a source placed on a device of size 2 gets 3.
  source->StackSize = static_cast<CHAR>(top->StackSize + 1);
  if (DeviceRecord* record = RecordOf(source)) record->attachedTo = top;
  ++top->ReferenceCount;  // the stack holds the device below until it detaches
  return top;
}

// Takes the lower device, the one IoAttachDeviceToDeviceStack returned, not the one being removed
// from above it.
void IoDetachDevice(PDEVICE_OBJECT targetDevice) {
  auto& io = ThisMachineIo();
  bool nothingAttached = false;
  {
    std::lock_guard lock(io.mutex);
    PDEVICE_OBJECT source = targetDevice->AttachedDevice;
    nothingAttached = !source;
    if (source) {
      targetDevice->AttachedDevice = nullptr;
      if (DeviceRecord* record = RecordOf(source)) record->attachedTo = nullptr;
      --targetDevice->ReferenceCount;
      // If the lower device was deleted while it was attached to, this was perhaps its last
      // reference and it is freed here.
      io.freeIfUnusedLocked(targetDevice);
    }
  }
  if (nothingAttached) kernel::ReportViolation("IoDetachDevice of a device with nothing attached");
}

// Takes no reference on the result, so something else must keep the stack alive while the caller
// uses it.
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT deviceObject) {
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  while (deviceObject->AttachedDevice) deviceObject = deviceObject->AttachedDevice;
  return deviceObject;
}

void ObReferenceObject(PVOID object) {
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  // The object is treated as a device object without a check, so no other kind may be passed.
  ++static_cast<PDEVICE_OBJECT>(object)->ReferenceCount;
}

void ObDereferenceObject(PVOID object) {
  auto* device = static_cast<PDEVICE_OBJECT>(object);
  auto& io = ThisMachineIo();
  bool underflow = false;
  {
    std::lock_guard lock(io.mutex);
    // Tested before the decrement so that the count cannot fall below zero; at 0 nothing changes
    // and the call is only reported.
    underflow = device->ReferenceCount <= 0;
    if (!underflow) {
      --device->ReferenceCount;
      io.freeIfUnusedLocked(device);
    }
  }
  if (underflow) kernel::ReportViolation("ObDereferenceObject of an object with no reference");
}

namespace kernel {

PDEVICE_OBJECT FindDevice(std::string_view name) {
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  // Folded just as IoCreateDevice folds the name, so callers may use any ASCII case.
  auto found = io.devices.find(detail::FoldObjectName(winsys::Utf8ToUtf16(name)));
  return found == io.devices.end() ? nullptr : found->second;
}

std::optional<std::string> SymbolicLinkTarget(std::string_view link) {
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  auto found = io.links.find(detail::FoldObjectName(winsys::Utf8ToUtf16(link)));
  if (found == io.links.end()) return std::nullopt;
  // Follows a single step: the result is the target text, even if that names another link.
  return winsys::Utf16ToUtf8(found->second);
}

}  // namespace kernel
