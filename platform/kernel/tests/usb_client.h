// Raw URBs to a cable end's physical device, as a function driver sends them, for tests of the bus
// and the chip. Every call runs on the end's machine. A request owns its IRP: it can be cancelled at
// any time until it is destroyed, and its destructor cancels and waits for one still pending.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/cable_chip.h"
#include "kernel/kernel.h"
#include "kernel/pnp.h"
#include "kernel/usb.h"
#include "win32/machine.h"

namespace kernel::testing {

class UsbRequest {
 public:
  UsbRequest(win32::Machine& machine, PDEVICE_OBJECT pdo, std::vector<UCHAR> buffer)
      : buffer(std::move(buffer)), machine_(machine), pdo_(pdo) {
    std::memset(&urb, 0, sizeof urb);
    KeInitializeEvent(&done_, NotificationEvent, FALSE);
  }
  ~UsbRequest() {
    if (!irp_) return;
    win32::MachineScope scope(machine_);
    if (!finished()) IoCancelIrp(irp_);
    wait();
    IoFreeIrp(irp_);
  }
  UsbRequest(const UsbRequest&) = delete;
  UsbRequest& operator=(const UsbRequest&) = delete;

  // Sends the URB; the result comes with wait().
  void send() {
    win32::MachineScope scope(machine_);
    irp_ = IoAllocateIrp(pdo_->StackSize, FALSE);
    ASSERT_TRUE(irp_);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp_);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = target ? target : &urb;
    IoSetCompletionRoutine(irp_, Back, &done_, TRUE, TRUE, TRUE);
    IoCallDriver(pdo_, irp_);
  }
  bool finished() { return KeReadStateEvent(&done_) != 0; }
  // The IRP's status once it finished (10 host seconds at most), else STATUS_PENDING.
  NTSTATUS wait() {
    win32::MachineScope scope(machine_);
    LARGE_INTEGER limit;
    limit.QuadPart = -10'000LL * 10'000'000;  // ten thousand kernel seconds: ten host seconds in tests
    if (KeWaitForSingleObject(&done_, Executive, KernelMode, FALSE, &limit) == STATUS_TIMEOUT) return STATUS_PENDING;
    return irp_->IoStatus.Status;
  }
  BOOLEAN cancel() {
    win32::MachineScope scope(machine_);
    return IoCancelIrp(irp_);
  }
  ULONG moved() const { return urb.UrbBulkOrInterruptTransfer.TransferBufferLength; }
  std::vector<UCHAR> received() const { return {buffer.begin(), buffer.begin() + moved()}; }

  URB urb;
  PURB target = nullptr;  // a URB of another size to send instead of `urb`
  std::vector<UCHAR> buffer;

 private:
  static NTSTATUS Back(PDEVICE_OBJECT, PIRP, PVOID event) {
    KeSetEvent(static_cast<PKEVENT>(event), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  win32::Machine& machine_;
  PDEVICE_OBJECT pdo_;
  PIRP irp_ = nullptr;
  KEVENT done_;
};

// A cable end's physical device on its machine, configured like the cable's driver configures it.
class UsbClient {
 public:
  UsbClient(win32::Machine& machine, PDEVICE_OBJECT pdo) : machine_(machine), pdo_(pdo) {}

  // The physical device of the newest devnode on `machine` that is present.
  static PDEVICE_OBJECT NewestDevice(win32::Machine& machine) {
    win32::MachineScope scope(machine);
    PDEVICE_OBJECT pdo = nullptr;
    for (const auto& devnode : pnp::Devnodes())
      if (devnode.pdo) pdo = devnode.pdo;
    return pdo;
  }

  std::unique_ptr<UsbRequest> getDescriptor(UCHAR type, ULONG room) {
    auto request = std::make_unique<UsbRequest>(machine_, pdo_, std::vector<UCHAR>(room));
    UsbBuildGetDescriptorRequest(&request->urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST), type, 0, 0,
                                 request->buffer.data(), nullptr, room, nullptr);
    request->send();
    request->wait();
    return request;
  }

  // Selects the chip's configuration, bulk pipes with `bulkTransferSize`; the status.
  NTSTATUS configure(ULONG bulkTransferSize = 0x10000) {
    win32::MachineScope scope(machine_);
    auto configuration = CableChip::ConfigurationDescriptor();
    USBD_INTERFACE_LIST_ENTRY list[2] = {
        {reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(configuration.data() + 9), nullptr}, {nullptr, nullptr}};
    PURB urb = USBD_CreateConfigurationRequestEx(reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.data()),
                                                 list);
    PUSBD_INTERFACE_INFORMATION information = list[0].Interface;
    for (ULONG i = 0; i < information->NumberOfPipes; ++i)
      if (information->Pipes[i].EndpointAddress != CableChip::kInterruptIn)
        information->Pipes[i].MaximumTransferSize = bulkTransferSize;
    const NTSTATUS status = submit(urb);
    pipes_.clear();
    if (NT_SUCCESS(status)) pipes_.assign(information->Pipes, information->Pipes + information->NumberOfPipes);
    ExFreePool(urb);
    return status;
  }

  NTSTATUS deconfigure() {
    URB urb;
    UsbBuildSelectConfigurationRequest(&urb, sizeof(URB_SELECT_CONFIGURATION), nullptr);
    return submit(&urb);
  }

  // Sends any URB and waits for it.
  NTSTATUS submit(PURB urb) {
    UsbRequest request(machine_, pdo_, {});
    request.target = urb;
    request.send();
    return request.wait();
  }

  const std::vector<USBD_PIPE_INFORMATION>& pipes() const { return pipes_; }
  USBD_PIPE_HANDLE pipe(UCHAR endpoint) const {
    for (const auto& pipe : pipes_)
      if (pipe.EndpointAddress == endpoint) return pipe.PipeHandle;
    return nullptr;
  }

  // A bulk or interrupt transfer, sent and left running.
  std::unique_ptr<UsbRequest> transfer(UCHAR endpoint, std::vector<UCHAR> buffer, ULONG flags) {
    auto request = std::make_unique<UsbRequest>(machine_, pdo_, std::move(buffer));
    UsbBuildInterruptOrBulkTransferRequest(&request->urb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), pipe(endpoint),
                                           request->buffer.data(), nullptr,
                                           static_cast<ULONG>(request->buffer.size()), flags, nullptr);
    request->send();
    return request;
  }
  std::unique_ptr<UsbRequest> write(const std::vector<UCHAR>& bytes) {
    return transfer(CableChip::kBulkOut, bytes, USBD_TRANSFER_DIRECTION_OUT | USBD_SHORT_TRANSFER_OK);
  }
  std::unique_ptr<UsbRequest> read(ULONG room) {
    return transfer(CableChip::kBulkIn, std::vector<UCHAR>(room), USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
  }
  std::unique_ptr<UsbRequest> readInterrupt() {
    return transfer(CableChip::kInterruptIn, std::vector<UCHAR>(8), USBD_TRANSFER_DIRECTION_IN);
  }
  // A class request to the interface, host to device, without data.
  std::unique_ptr<UsbRequest> classRequest(UCHAR request, USHORT value) {
    auto pending = std::make_unique<UsbRequest>(machine_, pdo_, std::vector<UCHAR>());
    UsbBuildVendorRequest(&pending->urb, URB_FUNCTION_CLASS_INTERFACE, sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 0,
                          0x21, request, value, 0, nullptr, nullptr, 0, nullptr);
    pending->send();
    return pending;
  }

 private:
  win32::Machine& machine_;
  PDEVICE_OBJECT pdo_;
  std::vector<USBD_PIPE_INFORMATION> pipes_;
};

}  // namespace kernel::testing
