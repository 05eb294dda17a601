// The cable chip's state, shared by its two ends and by the devices they are on their ports, and the
// routine that moves packets between them.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "kernel/cable_chip.h"

namespace kernel::detail {

struct Packet {
  UCHAR size;
  std::array<UCHAR, CableChip::kPacketSize> bytes;
};

// Packets waiting for an end's host. Bounded for writes; an injection may go past the bound.
class PacketFifo {
 public:
  bool empty() const { return packets_.empty(); }
  bool full() const { return packets_.size() >= CableChip::kFifoPackets; }
  std::size_t size() const { return packets_.size(); }
  void push(const UCHAR* data, std::size_t size);
  const Packet& front() const { return packets_.front(); }
  void pop() { packets_.pop_front(); }
  void clear() { packets_.clear(); }

 private:
  std::deque<Packet> packets_;
};

// A transfer taken out of the chip, to finish once the chip's lock is released.
struct Completion {
  usb::Transfer* transfer;
  NTSTATUS status;
  USBD_STATUS usbdStatus;
};
using Completions = std::vector<Completion>;

using Notification = std::array<UCHAR, CableChip::kInterruptPacketSize>;

struct CableEndState {
  std::mutex plugging;  // one plug or unplug of this end at a time; taken before CableShared::mutex
  win32::Machine* machine = nullptr;
  int port = 0;
  std::shared_ptr<usb::Function> device;  // on its port while plugged; transfers of an older one fail
  bool asleep = false;                    // the host machine sleeps
  bool paused = false;
  PacketFifo fifo;  // from the peer, for this end's host
  std::deque<usb::Transfer*> bulkOut;
  std::deque<usb::Transfer*> bulkIn;
  std::deque<usb::Transfer*> interrupt;
  std::deque<usb::Transfer*> heldLinkUps;
  std::deque<Notification> notifications;
  std::vector<UCHAR> deviceDescriptor;
  std::vector<UCHAR> configuration;
  UCHAR configurationValue = 0;
  std::vector<usb::SetupPacket> controlLog;
  std::vector<ControlTransferRecord> transferLog;  // class and vendor transfers with their data
  std::map<USHORT, std::vector<UCHAR>> registers;  // vendor requests' register map
  bool tapOn = false;
  std::vector<std::vector<UCHAR>> tap;
  std::map<usb::UrbKind, std::deque<NTSTATUS>> failures;
  std::set<UCHAR> stalled;
  CableEnd::LinkUpAnswer linkUp = CableEnd::LinkUpAnswer::Succeed;

  bool plugged() const { return device != nullptr; }
  // Whether packets from the peer may come in now.
  bool accepts() const { return plugged() && !asleep && !paused && !fifo.full(); }
};

struct CableShared {
  std::mutex mutex;  // everything below
  CableEndState ends[2];
};

// Under the lock: takes a transfer out for good and notes how it finishes.
void TakeOut(usb::Transfer* transfer, NTSTATUS status, USBD_STATUS usbdStatus, Completions& done);
// Under the lock: moves whatever can move between the ends and the hosts' transfers.
void Pump(CableShared& chip, Completions& done);
// The queue an end keeps transfers of `kind` in while they wait (held link-ups for control).
std::deque<usb::Transfer*>* QueueOf(CableEndState& end, usb::UrbKind kind);
// Outside the lock.
void FinishAll(Completions& done);
// Under the lock: the end's link to the peer changed (1 attached, 0 detached).
void Notify(CableEndState& end, UCHAR linkState);
// The device an end is on its port while plugged.
std::shared_ptr<usb::Function> MakeEndDevice(std::shared_ptr<CableShared> chip, int index);

}  // namespace kernel::detail
