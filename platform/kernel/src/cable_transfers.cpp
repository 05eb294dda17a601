// The cable chip's data movement: packets from one end's OUT transfers into the other end's FIFO, from
// a FIFO into its host's IN transfers, link notifications into interrupt transfers; and each end as a
// USB device on its port.
#include <algorithm>
#include <cstring>

#include "cable_shared.h"

namespace kernel::detail {
namespace {

using usb::Transfer;
using usb::UrbKind;

// Applied by Notify only; queueInterrupt adds packets without this limit.
constexpr std::size_t kMaxNotifications = 16;

void Stall(Transfer* transfer, Completions& done) {
  TakeOut(transfer, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, done);
}

void Succeed(Transfer* transfer, Completions& done) { TakeOut(transfer, STATUS_SUCCESS, USBD_STATUS_SUCCESS, done); }

// Queues a transfer until the chip finishes it; one cancelled before it got here finishes at once.
void Queue(std::deque<Transfer*>& queue, Transfer* transfer, Completions& done) {
  queue.push_back(transfer);
  // The transfer must be in its queue before it is armed. If it was cancelled already, it is still
  // the last entry, because the chip's lock is held throughout.
  if (!transfer->armCancel()) {
    queue.pop_back();
    // Recorded directly rather than through TakeOut, since cancellation was never armed and there
    // is nothing to disarm.
    done.push_back({transfer, STATUS_CANCELLED, USBD_STATUS_CANCELED});
  }
}

bool MoveOut(CableEndState& from, CableEndState& to, Completions& done) {
  bool moved = false;
  // Stops when the peer is unplugged, asleep, paused or full. The transfer then stays at the
  // front, and `moved` tells the next Pump where to go on.
  while (!from.bulkOut.empty() && to.accepts()) {
    Transfer* transfer = from.bulkOut.front();
    const ULONG size = std::min<ULONG>(CableChip::kPacketSize, transfer->length - transfer->moved);
    to.fifo.push(transfer->buffer + transfer->moved, size);
    transfer->moved += size;
    moved = true;
    // A write succeeds once its last byte is in the peer's FIFO, whether or not the peer's host
    // has read it.
    if (transfer->moved == transfer->length) {
      from.bulkOut.pop_front();
      Succeed(transfer, done);
    }
  }
  return moved;
}

bool MoveIn(CableEndState& end, Completions& done) {
  bool moved = false;
  while (!end.bulkIn.empty() && !end.fifo.empty()) {
    Transfer* transfer = end.bulkIn.front();
    // A reference into the FIFO: everything needed from the packet has to be read before pop.
    const Packet& packet = end.fifo.front();
    const ULONG room = transfer->length - transfer->moved;
    moved = true;
    // A packet is never split. One that does not fit is dropped and fails the transfer: with room
    // for one full packet and 10 bytes, a second full packet overruns. `moved` still counts the
    // first.
    if (packet.size > room) {
      end.fifo.pop();
      end.bulkIn.pop_front();
      TakeOut(transfer, STATUS_DATA_OVERRUN, USBD_STATUS_DATA_OVERRUN, done);
      continue;
    }
    std::memcpy(transfer->buffer + transfer->moved, packet.bytes.data(), packet.size);
    transfer->moved += packet.size;
    const bool shortPacket = packet.size < CableChip::kPacketSize;
    end.fifo.pop();
    // A full packet with room left keeps the transfer at the front for more; a short packet or a
    // full buffer ends it.
    if (!shortPacket && transfer->moved < transfer->length) continue;
    end.bulkIn.pop_front();
    // Ending below the asked length is a success only with shortOk; otherwise it is an error,
    // though the bytes are already in the buffer.
    if (transfer->moved < transfer->length && !transfer->shortOk)
      TakeOut(transfer, STATUS_UNSUCCESSFUL, USBD_STATUS_ERROR_SHORT_TRANSFER, done);
    else
      Succeed(transfer, done);
  }
  return moved;
}

bool MoveNotifications(CableEndState& end, Completions& done) {
  bool moved = false;
  while (!end.interrupt.empty() && !end.notifications.empty()) {
    Transfer* transfer = end.interrupt.front();
    const Notification notification = end.notifications.front();
    // Removed before the size check, so a notification that does not fit is used up by the
    // transfer it fails.
    end.notifications.pop_front();
    moved = true;
    // Notifications are 8 bytes. A 16-byte transfer takes two and succeeds; a 12-byte one takes
    // the first, then fails on the second, as only 4 bytes are left.
    if (notification.size() > transfer->length - transfer->moved) {
      end.interrupt.pop_front();
      TakeOut(transfer, STATUS_DATA_OVERRUN, USBD_STATUS_DATA_OVERRUN, done);
      continue;
    }
    std::memcpy(transfer->buffer + transfer->moved, notification.data(), notification.size());
    transfer->moved += static_cast<ULONG>(notification.size());
    if (transfer->moved < transfer->length) continue;  // a full packet: the transfer waits for more
    end.interrupt.pop_front();
    Succeed(transfer, done);
  }
  return moved;
}

bool IsClassRequest(const usb::SetupPacket& setup) { return (setup.bmRequestType & 0x60) == 0x20; }
bool IsVendorRequest(const usb::SetupPacket& setup) { return (setup.bmRequestType & 0x60) == 0x40; }
// Bit 7 is the direction: 0xC0 is a vendor read, 0x40 a vendor write.
bool IsIn(const usb::SetupPacket& setup) { return setup.bmRequestType & 0x80; }

// Under the lock: the data stage of a class or vendor transfer, logged with it. False when an IN
// transfer that may not end short got fewer bytes than asked.
bool DataStage(CableEndState& end, Transfer* transfer) {
  const usb::SetupPacket& setup = transfer->setup;
  ControlTransferRecord record{setup, {}};
  if (IsIn(setup)) {
    if (IsVendorRequest(setup)) {
      // Only vendor reads find data, by wValue alone. An unset register, like a class read, gives
      // zero bytes, which passes only if none were asked for or the transfer may end short.
      auto found = end.registers.find(setup.wValue);
      if (found != end.registers.end())
        record.data.assign(found->second.begin(),
                           found->second.begin() + std::min<std::size_t>(found->second.size(), transfer->length));
    }
    // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
    if (!record.data.empty()) std::memcpy(transfer->buffer, record.data.data(), record.data.size());
    transfer->moved = static_cast<ULONG>(record.data.size());
  } else {
    record.data.assign(transfer->buffer, transfer->buffer + transfer->length);
    transfer->moved = transfer->length;
    // A vendor write replaces the whole register, and a later vendor read with the same wValue
    // returns these bytes.
    if (IsVendorRequest(setup)) end.registers[setup.wValue] = record.data;
  }
  end.transferLog.push_back(std::move(record));
  // The record is logged either way. A 3-byte register read with length 8 sets `moved` to 3 and
  // gives true only with shortOk.
  return transfer->moved == transfer->length || transfer->shortOk;
}

UCHAR EndpointOf(UrbKind kind) {
  switch (kind) {
    case UrbKind::BulkOut:
      return CableChip::kBulkOut;
    case UrbKind::BulkIn:
      return CableChip::kBulkIn;
    default:
      return CableChip::kInterruptIn;
  }
}

// One end of the chip as the device on its port. A transfer that reaches an end that has been
// unplugged (or plugged again since) fails as the device being gone.
class EndDevice : public usb::Function {
 public:
  EndDevice(std::shared_ptr<CableShared> chip, int index) : chip_(std::move(chip)), index_(index) {}

  std::vector<UCHAR> descriptor(UCHAR type) override {
    std::lock_guard lock(chip_->mutex);
    auto& end = self();
    return type == USB_DEVICE_DESCRIPTOR_TYPE          ? end.deviceDescriptor
           : type == USB_CONFIGURATION_DESCRIPTOR_TYPE ? end.configuration
                                                       : std::vector<UCHAR>{};
  }

  bool standardRequest(const usb::SetupPacket& setup, std::vector<UCHAR>& data) override {
    std::lock_guard lock(chip_->mutex);
    auto& end = self();
    if (!current()) return false;
    // Logged before the stall check, so a stalled request still shows up in the log.
    end.controlLog.push_back(setup);
    if (end.stalled.count(0)) return false;
    if (setup.bRequest == 6) {  // GET_DESCRIPTOR
      // The high byte of wValue is the descriptor type: 0x0200 asks for type 2, the configuration.
      const UCHAR type = static_cast<UCHAR>(setup.wValue >> 8);
      if (type == USB_DEVICE_DESCRIPTOR_TYPE)
        data = end.deviceDescriptor;
      else if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE)
        data = end.configuration;
      else
        return false;
      // A driver may ask for the first 9 bytes of the configuration, read the total length from
      // them, and then ask for the whole.
      if (data.size() > setup.wLength) data.resize(setup.wLength);
    } else if (setup.bRequest == 9) {  // SET_CONFIGURATION
      end.configurationValue = static_cast<UCHAR>(setup.wValue);
    }
    // Any other standard request is accepted with no data.
    return true;
  }

  void submit(Transfer* transfer) override {
    Completions done;
    {
      std::lock_guard lock(chip_->mutex);
      accept(transfer, done);
      Pump(*chip_, done);
    }
    // Completing an IRP can lead a driver to send its next transfer straight away, which comes
    // back into submit and needs the lock.
    FinishAll(done);
  }

  bool cancel(Transfer* transfer) override {
    std::lock_guard lock(chip_->mutex);
    auto* queue = QueueOf(self(), transfer->kind);
    if (!queue) return false;
    auto found = std::find(queue->begin(), queue->end(), transfer);
    // Not in the queue means the chip has already taken the transfer out and will finish it
    // itself; false keeps the caller from finishing it a second time.
    if (found == queue->end()) return false;
    queue->erase(found);
    return true;
  }

  std::optional<NTSTATUS> takeFailure(UrbKind kind) override {
    std::lock_guard lock(chip_->mutex);
    auto& failures = self().failures[kind];
    if (failures.empty()) return std::nullopt;
    const NTSTATUS status = failures.front();
    failures.pop_front();
    return status;
  }

  void hostAsleep(bool asleep) override {
    Completions done;
    {
      std::lock_guard lock(chip_->mutex);
      if (!current()) return;
      self().asleep = asleep;
      // Waking lets the peer's waiting writes move again; while asleep, accepts() holds them back.
      Pump(*chip_, done);
    }
    FinishAll(done);
  }

  void hostGone() override {
    Completions done;
    {
      std::lock_guard lock(chip_->mutex);
      if (!current()) return;
      auto& end = self();
      for (UrbKind kind : {UrbKind::BulkOut, UrbKind::BulkIn, UrbKind::Interrupt, UrbKind::Control}) {
        for (Transfer* transfer : *QueueOf(end, kind)) delete transfer;  // its machine is going: nothing to complete
        QueueOf(end, kind)->clear();
      }
      end.device.reset();
      end.machine = nullptr;
      end.port = 0;
      end.fifo.clear();
      auto& peer = chip_->ends[1 - index_];
      if (peer.plugged()) Notify(peer, 0);
      // The peer's machine is still there, so its interrupt transfer may now take the detach
      // notification and is finished as usual. This end's queues are empty, so `done` holds only
      // the peer's transfers.
      Pump(*chip_, done);
    }
    FinishAll(done);
  }

 private:
  CableEndState& self() { return chip_->ends[index_]; }
  // False after an unplug, and also after a new plug, which makes another EndDevice for the same
  // end.
  bool current() { return self().device.get() == this; }

  void accept(Transfer* transfer, Completions& done) {
    auto& end = self();
    if (!current()) {
      done.push_back({transfer, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE});
      return;
    }
    if (transfer->kind == UrbKind::Control) {
      end.controlLog.push_back(transfer->setup);
      if (end.stalled.count(0)) return Stall(transfer, done);
      // The data stage runs before the link-up answer is chosen, so a link-up that is then held or
      // failed is already in the transfer log.
      if (!DataStage(end, transfer))
        return TakeOut(transfer, STATUS_UNSUCCESSFUL, USBD_STATUS_ERROR_SHORT_TRANSFER, done);
      if (!IsClassRequest(transfer->setup) || transfer->setup.bRequest != CableChip::kLinkUpRequest)
        return Succeed(transfer, done);
      switch (end.linkUp) {
        case CableEnd::LinkUpAnswer::Succeed:
          return Succeed(transfer, done);
        case CableEnd::LinkUpAnswer::Fail:
          return Stall(transfer, done);
        case CableEnd::LinkUpAnswer::Hold:
          // It waits here until setLinkUp releases it, or until a cancel, a stall of endpoint 0,
          // an unplug or the loss of the host removes it.
          return Queue(end.heldLinkUps, transfer, done);
      }
      return;
    }
    if (transfer->endpoint != EndpointOf(transfer->kind) || end.stalled.count(transfer->endpoint))
      return Stall(transfer, done);
    // The tap takes the whole write as it is submitted, before any packet moves, so one that is
    // later cancelled or cut off is still recorded in full.
    if (transfer->kind == UrbKind::BulkOut && end.tapOn)
      end.tap.emplace_back(transfer->buffer, transfer->buffer + transfer->length);
    // Without this, an empty write would put an empty packet into the peer's FIFO. An empty
    // interrupt transfer is queued instead.
    if (transfer->length == 0 && transfer->kind != UrbKind::Interrupt) return Succeed(transfer, done);  // no zero-length packet
    Queue(*QueueOf(end, transfer->kind), transfer, done);
  }

  // Shared ownership keeps the chip's state alive for as long as a hub or a transfer still holds
  // this device.
  std::shared_ptr<CableShared> chip_;
  int index_;
};

}  // namespace

std::deque<Transfer*>* QueueOf(CableEndState& end, UrbKind kind) {
  switch (kind) {
    case UrbKind::BulkOut:
      return &end.bulkOut;
    case UrbKind::BulkIn:
      return &end.bulkIn;
    case UrbKind::Interrupt:
      return &end.interrupt;
    case UrbKind::Control:
      return &end.heldLinkUps;
    default:
      return nullptr;
  }
}

void PacketFifo::push(const UCHAR* data, std::size_t size) {
  Packet packet;
  // Callers pass at most one packet's worth. Bytes past `size` are left unset, so readers must
  // copy only `size` bytes.
  packet.size = static_cast<UCHAR>(size);
  if (size) std::memcpy(packet.bytes.data(), data, size);
  packets_.push_back(packet);
}

// Taking the transfer off its queue is left to the caller; this disarms cancellation and records
// the result for FinishAll.
void TakeOut(Transfer* transfer, NTSTATUS status, USBD_STATUS usbdStatus, Completions& done) {
  transfer->disarmCancel();
  done.push_back({transfer, status, usbdStatus});
}

void Pump(CableShared& chip, Completions& done) {
  // Repeats until a full pass moves nothing, because one move can allow another: if end 1's FIFO
  // is full, end 0's write waits in the first pass, MoveIn then frees a slot, and the second pass
  // moves the write. It ends because each move uses up queued data.
  for (bool moved = true; moved;) {
    moved = false;
    for (int index : {0, 1}) {
      CableEndState& end = chip.ends[index];
      moved |= MoveOut(end, chip.ends[1 - index], done);
      moved |= MoveIn(end, done);
      moved |= MoveNotifications(end, done);
    }
  }
}

void FinishAll(Completions& done) {
  for (const auto& completion : done) completion.transfer->finish(completion.status, completion.usbdStatus);
  // A finished transfer is gone, so its pointer must not stay in the list.
  done.clear();
}

void Notify(CableEndState& end, UCHAR linkState) {
  Notification notification{};
  notification[0] = linkState;
  end.notifications.push_back(notification);
  // The oldest goes first: with 16 waiting, a 17th pushes out the first, so the latest link state
  // is kept.
  if (end.notifications.size() > kMaxNotifications) end.notifications.pop_front();
}

std::shared_ptr<usb::Function> MakeEndDevice(std::shared_ptr<CableShared> chip, int index) {
  return std::make_shared<EndDevice>(std::move(chip), index);
}

}  // namespace kernel::detail
