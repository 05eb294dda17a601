// The network cable's USB chip: one object with two ends, each plugged into a machine's root hub or not.
//
// Each end is a USB device (VID 0x3D91, PID 0x0C47, bcdDevice settable) with one interface: interrupt
// IN 0x81 (8-byte packets), bulk OUT 0x02 and bulk IN 0x83 (64-byte packets). What one end's host
// writes to bulk OUT arrives at the other end's bulk IN through a bounded FIFO of packets:
// - an OUT transfer becomes 64-byte packets, the last one short unless the length is a multiple of 64;
//   no zero-length packet is ever sent. It waits while the peer's FIFO is full, the peer is unplugged,
//   the peer's machine sleeps or the peer's reading is paused, and completes when its last packet is
//   taken in; cancelled, the packets taken in stay and count as moved.
// - an IN transfer ends at the first short packet or when its room is exactly full; a packet larger
//   than the room left is dropped and fails the transfer with a data overrun, as on the bus.
// - an interrupt IN transfer completes with 8 bytes when the peer end attaches or detaches (byte 0: 1
//   attached, 0 detached; the rest 0), else it waits.
// - an interrupt IN transfer also takes the 8-byte packets a test queues, in order with the above.
// - class requests are answered at once, except link-up (0xF0), which can be made to fail or be held;
//   an OUT data stage is taken whole.
// - vendor requests to the device are served from a register map keyed by wValue: an OUT request
//   stores its data stage there, an IN request answers with at most wLength bytes of it (nothing for
//   a register never written), short when the register holds fewer.
// An end's FIFO is emptied when the end is unplugged. Every control request a driver sends is logged
// per end, class and vendor ones also with their data stage; every OUT transfer can be recorded whole
// (the tap).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "kernel/usb_function.h"

namespace win32 {
class Machine;
}

namespace kernel {

class CableChip;
namespace detail {
struct CableShared;
}

// A class or vendor control transfer as the device saw it: OUT with the data sent, IN with the data it
// answered.
struct ControlTransferRecord {
  usb::SetupPacket setup;
  std::vector<UCHAR> data;
  bool operator==(const ControlTransferRecord&) const = default;
};

class CableEnd {
 public:
  enum class LinkUpAnswer { Succeed, Fail, Hold };

  // Plugs the end into `machine`'s root hub; Plug and Play starts its driver before this returns.
  // False when the end is plugged already or its device descriptor is unusable.
  bool plug(win32::Machine& machine);
  // Unplugs it: its transfers fail (STATUS_DEVICE_NOT_CONNECTED), its FIFO empties, and Plug and Play
  // removes its stack before this returns.
  void unplug();
  bool plugged() const;
  win32::Machine* machine() const;
  CableEnd& peer();

  // Replaces the bytes the end answers for a descriptor: type 1 the device descriptor, 2 the whole
  // configuration. The hub reads the device descriptor again at the next plug.
  void setDescriptor(UCHAR type, std::vector<UCHAR> bytes);
  std::vector<UCHAR> descriptor(UCHAR type) const;

  // Every control request drivers sent this end, in order; class requests only.
  std::vector<usb::SetupPacket> controlRequests() const;
  std::vector<usb::SetupPacket> classRequests() const;
  // Every class and vendor transfer, in order, with its data stage.
  std::vector<ControlTransferRecord> controlTransfers() const;
  // The vendor register map.
  void setRegister(USHORT value, std::vector<UCHAR> bytes);
  std::vector<UCHAR> registerBytes(USHORT value) const;
  // An 8-byte packet for the end's interrupt pipe, after those already waiting.
  void queueInterrupt(const std::array<UCHAR, 8>& packet);
  // The tap: every OUT transfer of this end, whole, in order, while switched on (off at first).
  void setTap(bool on);
  std::vector<std::vector<UCHAR>> tapped() const;
  void clearLogs();

  // ---- faults ----
  // The next URB of `kind` to this end fails at the bus with `status` (calls add up).
  void failNext(usb::UrbKind kind, NTSTATUS status = STATUS_UNSUCCESSFUL);
  // A stalled endpoint fails its transfers (STATUS_UNSUCCESSFUL, a stall) until it is cleared.
  void stall(UCHAR endpoint, bool stalled = true);
  // While paused, this end's FIFO takes no packet in: the peer's writes wait.
  void pauseReading(bool paused);
  // Raw bytes into this end's IN FIFO, cut into packets as a write would be (beyond the FIFO's bound).
  void inject(const std::vector<UCHAR>& bytes);
  // How the end answers link-up requests; leaving Hold answers the held ones.
  void setLinkUp(LinkUpAnswer answer);

  // ---- state for tests ----
  std::size_t fifoPackets() const;
  // Transfers of `kind` the end holds, waiting.
  std::size_t outstanding(usb::UrbKind kind) const;

 private:
  friend class CableChip;
  CableEnd(CableChip* chip, int index) : chip_(chip), index_(index) {}
  detail::CableShared& shared() const;
  CableChip* chip_;
  int index_;
};

class CableChip {
 public:
  static constexpr USHORT kVendorId = 0x3D91;
  static constexpr USHORT kProductId = 0x0C47;
  static constexpr USHORT kDefaultRevision = 0x0200;
  static constexpr std::size_t kPacketSize = 64;
  static constexpr std::size_t kInterruptPacketSize = 8;
  static constexpr std::size_t kFifoPackets = 64;  // per direction
  static constexpr UCHAR kInterruptIn = 0x81;
  static constexpr UCHAR kBulkOut = 0x02;
  static constexpr UCHAR kBulkIn = 0x83;
  static constexpr UCHAR kLinkUpRequest = 0xF0;

  explicit CableChip(USHORT bcdDevice = kDefaultRevision);
  ~CableChip();  // unplugs both ends
  CableChip(const CableChip&) = delete;
  CableChip& operator=(const CableChip&) = delete;

  CableEnd& end(int index);
  // Sets bcdDevice in both ends' device descriptors.
  void setDeviceRevision(USHORT bcdDevice);

  // The descriptors of a fresh end.
  static std::vector<UCHAR> DeviceDescriptor(USHORT bcdDevice);
  static std::vector<UCHAR> ConfigurationDescriptor();

 private:
  friend class CableEnd;
  std::shared_ptr<detail::CableShared> shared_;
  CableEnd ends_[2]{{this, 0}, {this, 1}};
};

}  // namespace kernel
