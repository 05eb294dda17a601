// The device side of the simulated USB bus: what a device plugged into a machine's root hub offers,
// and how the hub hands it transfers. The cable chip (kernel/cable_chip.h) is such a device; drivers
// never see this, they send URBs (kernel/usb.h).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kernel/usb.h"

namespace win32 {
class Machine;
}

namespace kernel::usb {

// The kinds of URB a test can make fail, in the bus's terms.
enum class UrbKind { GetDescriptor, SelectConfiguration, Control, BulkOut, BulkIn, Interrupt };

struct SetupPacket {
  UCHAR bmRequestType;
  UCHAR bRequest;
  USHORT wValue;
  USHORT wIndex;
  USHORT wLength;
  bool operator==(const SetupPacket&) const = default;
};

class Function;

// One class or vendor control transfer, or one bulk or interrupt transfer, from the hub to a device.
// The device keeps it until it finishes it, exactly once.
class Transfer {
 public:
  UrbKind kind;
  UCHAR endpoint;     // address with the direction bit; 0 for a control transfer
  bool shortOk;       // an IN transfer may end short
  SetupPacket setup;  // control transfers
  UCHAR* buffer;      // the driver's buffer, valid until the transfer finishes
  ULONG length;
  ULONG moved = 0;    // bytes moved so far, kept when it fails or is cancelled

  // Under the device's own lock, once the transfer is queued: arms cancellation. False when it was
  // cancelled already: the device takes it out again and finishes it with STATUS_CANCELLED.
  bool armCancel();
  // Under the device's lock, when the device takes the transfer out to finish it.
  void disarmCancel();
  // Outside the device's lock: completes the URB and its IRP on the IRP's machine, then the
  // transfer is gone.
  void finish(NTSTATUS status, USBD_STATUS usbdStatus);

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

 private:
  friend struct TransferAccess;
  Transfer() = default;
  PIRP irp_ = nullptr;
  PURB urb_ = nullptr;
  win32::Machine* machine_ = nullptr;
  std::shared_ptr<Function> device_;
  bool armed_ = false;
  bool cancelBarrier_ = false;  // the cancel routine holds the IRP: let it finish first
};

// A device on a port of a root hub.
class Function {
 public:
  virtual ~Function() = default;
  // The descriptor bytes the device holds: type 1 the device descriptor, 2 the whole configuration.
  // The hub reads them itself when the device arrives and when a configuration is selected.
  virtual std::vector<UCHAR> descriptor(UCHAR type) = 0;
  // A standard request of a driver: GET_DESCRIPTOR answers into `data` (at most wLength bytes),
  // SET_CONFIGURATION takes wValue (0: none). False stalls it.
  virtual bool standardRequest(const SetupPacket& setup, std::vector<UCHAR>& data) = 0;
  // A class, vendor, bulk or interrupt transfer.
  virtual void submit(Transfer* transfer) = 0;
  // From the transfer's cancel routine: true when the device still held the transfer and has taken it
  // out (the caller finishes it cancelled).
  virtual bool cancel(Transfer* transfer) = 0;
  // A failure a test asked for on the next URB of `kind`, taken once.
  virtual std::optional<NTSTATUS> takeFailure(UrbKind kind) = 0;
  // The host machine fell asleep or woke up.
  virtual void hostAsleep(bool asleep) = 0;
  // The host machine is going away with the device still plugged: forget it, finish nothing.
  virtual void hostGone() = 0;
};

// Plugs `device` into the root hub of `machine`. The hub reads its device descriptor and makes its
// physical device, and Plug and Play builds and starts its stack, before the call returns. The port
// number; 0 when the device descriptor is unusable (the device is not enumerated).
int Plug(win32::Machine& machine, std::shared_ptr<Function> device);
// Takes the device off its port: URBs fail from now on, and Plug and Play removes its stack before
// the call returns.
void Unplug(win32::Machine& machine, int port);

}  // namespace kernel::usb
