/*
 * Logs the requests that reach a pass-through driver and forwards them down its device stack.
 * RecordingEntry fills in the driver's dispatch table, RecordingAddDevice stacks a device whose
 * extension remembers the one below, and the dispatch routines note each request before passing it
 * on. Log and answers sit in one mutex-guarded map keyed by machine: the driver side finds its
 * entry through the current machine, while tests name the machine they mean.
 */
#include "recording_driver.h"

#include <map>
#include <mutex>
#include <utility>

#include "kernel/kernel.h"
#include "win32/machine.h"

namespace kernel::testing {
namespace {

struct Record {
  std::vector<std::string> log;
  RecordingDriverAnswers answers;
};

struct Records {
  std::mutex mutex;
  std::map<win32::Machine*, Record> byMachine;
};

Records& TheRecords() {
  static auto* records = new Records;  // never destroyed: drivers may unload during static teardown
  return *records;
}

void Note(std::string event) {
  auto& records = TheRecords();
  std::lock_guard lock(records.mutex);
  records.byMachine[&win32::Machine::current()].log.push_back(std::move(event));
}

// Returns a copy, so the mutex is not held while a request travels down the stack.
RecordingDriverAnswers Answers() {
  auto& records = TheRecords();
  std::lock_guard lock(records.mutex);
  return records.byMachine[&win32::Machine::current()].answers;
}

std::string PnpRequestName(UCHAR minor) {
  switch (minor) {
    case IRP_MN_START_DEVICE: return "start";
    case IRP_MN_REMOVE_DEVICE: return "remove";
    case IRP_MN_STOP_DEVICE: return "stop";
    case IRP_MN_QUERY_STOP_DEVICE: return "query-stop";
    case IRP_MN_SURPRISE_REMOVAL: return "surprise-removal";
    default: return "pnp " + std::to_string(minor);
  }
}

std::string PowerRequestName(PIO_STACK_LOCATION stack) {
  // Sorted out first because a wait-wake request carries no power type or state to read.
  if (stack->MinorFunction == IRP_MN_WAIT_WAKE) return "wait-wake";
  const bool system = stack->Parameters.Power.Type == SystemPowerState;
  // The number is the enum's value, not the digit in the state's name: PowerDeviceD3 has the value
  // 4, so setting it logs "set D4".
  const int state =
      system ? int(stack->Parameters.Power.State.SystemState) : int(stack->Parameters.Power.State.DeviceState);
  return std::string(stack->MinorFunction == IRP_MN_QUERY_POWER ? "query " : "set ") + (system ? "S" : "D") +
         std::to_string(state);
}

// The extension is exactly one pointer, the size RecordingAddDevice asks for, and it is valid once
// that function has stored the attached device in it.
PDEVICE_OBJECT& LowerOf(PDEVICE_OBJECT device) { return *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension); }

NTSTATUS RecordingAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device = nullptr;
  const NTSTATUS status = IoCreateDevice(driver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  LowerOf(device) = IoAttachDeviceToDeviceStack(device, pdo);
  // DO_DEVICE_INITIALIZING is cleared only after the device is attached and its lower pointer is
  // set.
  device->Flags = (device->Flags | DO_POWER_PAGABLE) & ~DO_DEVICE_INITIALIZING;
  Note("add");
  return STATUS_SUCCESS;
}

NTSTATUS RecordingPnp(PDEVICE_OBJECT device, PIRP irp) {
  const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  Note(PnpRequestName(minor));
  const NTSTATUS startAnswer = Answers().start;
  // A failing start is completed here and the drivers below never see it, though it has already
  // been logged.
  if (minor == IRP_MN_START_DEVICE && !NT_SUCCESS(startAnswer)) {
    irp->IoStatus.Status = startAnswer;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return startAnswer;
  }
  // The lower device, like the minor code above, is read before the call: the IRP may be gone once
  // IoCallDriver returns.
  PDEVICE_OBJECT lower = LowerOf(device);
  IoSkipCurrentIrpStackLocation(irp);
  const NTSTATUS status = IoCallDriver(lower, irp);
  // The drivers below handle the removal first; then this device leaves the stack and is deleted,
  // in that order.
  if (minor == IRP_MN_REMOVE_DEVICE) {
    IoDetachDevice(lower);
    IoDeleteDevice(device);
  }
  return status;
}

NTSTATUS RecordingPower(PDEVICE_OBJECT device, PIRP irp) {
  Note(PowerRequestName(IoGetCurrentIrpStackLocation(irp)));
  // Must come before the skip, while the current stack location is still this driver's.
  if (Answers().startsNextPower) PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(LowerOf(device), irp);
}

void RecordingUnload(PDRIVER_OBJECT) { Note("unload"); }

NTSTATUS RecordingEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_PNP] = RecordingPnp;
  driver->MajorFunction[IRP_MJ_POWER] = RecordingPower;
  driver->DriverExtension->AddDevice = RecordingAddDevice;
  driver->DriverUnload = RecordingUnload;
  Note("entry");
  return STATUS_SUCCESS;
}

}  // namespace

DriverImage RecordingDriverImage(const char* module) { return {module, RecordingEntry, {}, {}}; }

std::vector<std::string> TakeDriverLog(win32::Machine& machine) {
  auto& records = TheRecords();
  std::lock_guard lock(records.mutex);
  // Empties the log but leaves the configured answers in place.
  return std::exchange(records.byMachine[&machine].log, {});
}

void SetRecordingDriverAnswers(win32::Machine& machine, RecordingDriverAnswers answers) {
  auto& records = TheRecords();
  std::lock_guard lock(records.mutex);
  records.byMachine[&machine].answers = answers;
}

void ResetRecordingDriver(win32::Machine& machine) {
  auto& records = TheRecords();
  std::lock_guard lock(records.mutex);
  records.byMachine.erase(&machine);
}

}  // namespace kernel::testing
