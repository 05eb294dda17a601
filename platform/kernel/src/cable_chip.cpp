// The cable chip's ends: plugging, descriptors, logs and faults.
#include <algorithm>

#include "cable_shared.h"
#include "win32/machine.h"

namespace kernel {
namespace {

using detail::CableEndState;
using detail::Completions;
using detail::TakeOut;
using usb::UrbKind;

// Each kind here has a queue in QueueOf, so unplug dereferences the result without a null check.
// GetDescriptor and SelectConfiguration have none and would give null.
constexpr UrbKind kQueuedKinds[] = {UrbKind::BulkOut, UrbKind::BulkIn, UrbKind::Interrupt, UrbKind::Control};

// Descriptors carry 16-bit fields low byte first: 0x0110 is stored as 0x10, 0x01.
UCHAR Low(USHORT value) { return static_cast<UCHAR>(value & 0xFF); }
UCHAR High(USHORT value) { return static_cast<UCHAR>(value >> 8); }

// Runs `change` under the chip's lock, then moves what can move and finishes what ended.
template <class Change>
void Changing(detail::CableShared& chip, Change&& change) {
  Completions done;
  {
    std::lock_guard lock(chip.mutex);
    // The change comes before Pump so that packets move by the new state, and both add to one
    // list, which keeps completions in the order they happened.
    change(done);
    detail::Pump(chip, done);
  }
  // Transfer::finish must run outside the chip's lock, so the inner scope has released it by now.
  detail::FinishAll(done);
}

}  // namespace

// The order is fixed: the revision lands at offsets 12 and 13, where setDeviceRevision patches it.
std::vector<UCHAR> CableChip::DeviceDescriptor(USHORT bcdDevice) {
  return {18,   USB_DEVICE_DESCRIPTOR_TYPE,
          0x10, 0x01,  // USB 1.1
          0,    0,
          0,    8,  // class per interface; 8-byte control packets
          Low(kVendorId), High(kVendorId), Low(kProductId), High(kProductId), Low(bcdDevice), High(bcdDevice),
          0,    0,
          0,    1};
}

std::vector<UCHAR> CableChip::ConfigurationDescriptor() {
  // One configuration header, one interface and three 7-byte endpoints make 39 bytes. Another
  // endpoint row changes this sum and the endpoint count of 3 in the interface row.
  constexpr USHORT total = 9 + 9 + 3 * 7;
  return {
      9, USB_CONFIGURATION_DESCRIPTOR_TYPE, Low(total), High(total), 1, 1, 0, 0x80, 50,  // bus powered, 100 mA
      9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, 3, 0xFF, 0, 0, 0,                            // vendor-specific
      7, USB_ENDPOINT_DESCRIPTOR_TYPE, kInterruptIn, USB_ENDPOINT_TYPE_INTERRUPT, Low(kInterruptPacketSize), 0, 1,
      7, USB_ENDPOINT_DESCRIPTOR_TYPE, kBulkOut, USB_ENDPOINT_TYPE_BULK, Low(kPacketSize), 0, 0,
      7, USB_ENDPOINT_DESCRIPTOR_TYPE, kBulkIn, USB_ENDPOINT_TYPE_BULK, Low(kPacketSize), 0, 0,
  };
}

CableChip::CableChip(USHORT bcdDevice) : shared_(std::make_shared<detail::CableShared>()) {
  // Each end gets its own copy, so setDescriptor on one leaves the other as it was.
  for (auto& end : shared_->ends) {
    end.deviceDescriptor = DeviceDescriptor(bcdDevice);
    end.configuration = ConfigurationDescriptor();
  }
}

CableChip::~CableChip() {
  for (auto& end : ends_) end.unplug();
}

CableEnd& CableChip::end(int index) { return ends_[index == 0 ? 0 : 1]; }

void CableChip::setDeviceRevision(USHORT bcdDevice) {
  std::lock_guard lock(shared_->mutex);
  for (auto& end : shared_->ends) {
    // setDescriptor may have stored something shorter; below 14 bytes there is no revision field
    // to write, and the descriptor is left alone.
    if (end.deviceDescriptor.size() < 14) continue;
    end.deviceDescriptor[12] = Low(bcdDevice);
    end.deviceDescriptor[13] = High(bcdDevice);
  }
}

detail::CableShared& CableEnd::shared() const { return *chip_->shared_; }

CableEnd& CableEnd::peer() { return chip_->ends_[1 - index_]; }

bool CableEnd::plug(win32::Machine& machine) {
  auto& chip = shared();
  CableEndState& self = chip.ends[index_];
  // Held across the whole plug, including usb::Plug, so another plug or unplug of this end waits.
  // It is taken before the chip's lock, as in unplug.
  std::lock_guard plugging(self.plugging);
  std::shared_ptr<usb::Function> device;
  {
    std::lock_guard lock(chip.mutex);
    if (self.plugged()) return false;
    device = detail::MakeEndDevice(chip_->shared_, index_);
    // Set before usb::Plug because EndDevice compares itself with this pointer: requests sent
    // while the driver stack starts would otherwise be answered as if the device were gone.
    self.device = device;
    self.machine = &machine;
    self.asleep = false;
    self.configurationValue = 0;
  }
  // Called without the chip's lock, since the hub reads the descriptor during the call and
  // EndDevice::descriptor takes that lock, which is not recursive.
  const int port = usb::Plug(machine, device);
  Changing(chip, [&](Completions&) {
    // Port 0 means the device was not enumerated: the end goes back to unplugged and the peer
    // hears nothing.
    if (!port) {
      self.device.reset();
      self.machine = nullptr;
      return;
    }
    self.port = port;
    if (auto& peer = chip.ends[1 - index_]; peer.plugged()) detail::Notify(peer, 1);
  });
  return port != 0;
}

void CableEnd::unplug() {
  auto& chip = shared();
  CableEndState& self = chip.ends[index_];
  std::lock_guard plugging(self.plugging);
  win32::Machine* machine = nullptr;
  int port = 0;
  // The end is emptied under the lock first; Plug and Play removes the stack afterwards, without
  // it. An end that is not plugged leaves `port` at 0, which skips usb::Unplug.
  Changing(chip, [&](Completions& done) {
    if (!self.plugged()) return;
    for (UrbKind kind : kQueuedKinds) {
      auto& queue = *detail::QueueOf(self, kind);
      // TakeOut only records the outcome. The transfers finish after the lock is released, so the
      // queue must be cleared here or it would keep pointers to transfers that are gone.
      for (usb::Transfer* transfer : queue) TakeOut(transfer, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE, done);
      queue.clear();
    }
    // From here a late submit to the old device finishes as device gone. Packets and notifications
    // are dropped so that they never reach the next host; registers, logs and descriptors stay.
    self.device.reset();
    self.fifo.clear();
    self.notifications.clear();
    self.configurationValue = 0;
    machine = self.machine;
    port = self.port;
    if (auto& peer = chip.ends[1 - index_]; peer.plugged()) detail::Notify(peer, 0);
  });
  if (port) usb::Unplug(*machine, port);
  std::lock_guard lock(chip.mutex);
  // machine() keeps answering until the stack is removed; only then are these fields cleared.
  if (!self.plugged()) {
    self.machine = nullptr;
    self.port = 0;
  }
}

bool CableEnd::plugged() const {
  std::lock_guard lock(shared().mutex);
  return shared().ends[index_].plugged();
}

win32::Machine* CableEnd::machine() const {
  std::lock_guard lock(shared().mutex);
  return shared().ends[index_].machine;
}

void CableEnd::setDescriptor(UCHAR type, std::vector<UCHAR> bytes) {
  std::lock_guard lock(shared().mutex);
  auto& self = shared().ends[index_];
  (type == USB_DEVICE_DESCRIPTOR_TYPE ? self.deviceDescriptor : self.configuration) = std::move(bytes);
}

std::vector<UCHAR> CableEnd::descriptor(UCHAR type) const {
  std::lock_guard lock(shared().mutex);
  const auto& self = shared().ends[index_];
  return type == USB_DEVICE_DESCRIPTOR_TYPE ? self.deviceDescriptor : self.configuration;
}

std::vector<usb::SetupPacket> CableEnd::controlRequests() const {
  std::lock_guard lock(shared().mutex);
  return shared().ends[index_].controlLog;
}

std::vector<usb::SetupPacket> CableEnd::classRequests() const {
  std::vector<usb::SetupPacket> requests;
  // Bits 5 and 6 of bmRequestType hold the request type: 0x21 masks to 0x20 and is kept, 0xC0
  // masks to 0x40 (vendor) and is left out.
  for (const auto& setup : controlRequests())
    if ((setup.bmRequestType & 0x60) == 0x20) requests.push_back(setup);
  return requests;
}

std::vector<ControlTransferRecord> CableEnd::controlTransfers() const {
  std::lock_guard lock(shared().mutex);
  return shared().ends[index_].transferLog;
}

void CableEnd::setRegister(USHORT value, std::vector<UCHAR> bytes) {
  std::lock_guard lock(shared().mutex);
  shared().ends[index_].registers[value] = std::move(bytes);
}

std::vector<UCHAR> CableEnd::registerBytes(USHORT value) const {
  std::lock_guard lock(shared().mutex);
  const auto& registers = shared().ends[index_].registers;
  // find rather than operator[], so that asking for an unset register does not create an empty
  // one.
  auto found = registers.find(value);
  return found == registers.end() ? std::vector<UCHAR>{} : found->second;
}

void CableEnd::queueInterrupt(const std::array<UCHAR, 8>& packet) {
  auto& self = shared().ends[index_];
  Changing(shared(), [&](Completions&) { self.notifications.push_back(packet); });
}

void CableEnd::setTap(bool on) {
  std::lock_guard lock(shared().mutex);
  shared().ends[index_].tapOn = on;
}

std::vector<std::vector<UCHAR>> CableEnd::tapped() const {
  std::lock_guard lock(shared().mutex);
  return shared().ends[index_].tap;
}

void CableEnd::clearLogs() {
  std::lock_guard lock(shared().mutex);
  shared().ends[index_].controlLog.clear();
  shared().ends[index_].transferLog.clear();
  shared().ends[index_].tap.clear();
}

void CableEnd::failNext(UrbKind kind, NTSTATUS status) {
  std::lock_guard lock(shared().mutex);
  // Failures queue up per kind and takeFailure removes one at a time: two calls fail the next two
  // URBs of that kind.
  shared().ends[index_].failures[kind].push_back(status);
}

void CableEnd::stall(UCHAR endpoint, bool stalled) {
  auto& self = shared().ends[index_];
  Changing(shared(), [&](Completions& done) {
    if (!stalled) {
      // Lifting a stall only lets new transfers through; those it already failed are not brought
      // back.
      self.stalled.erase(endpoint);
      return;
    }
    self.stalled.insert(endpoint);
    const UrbKind kind = endpoint == 0                     ? UrbKind::Control
                         : endpoint == CableChip::kBulkOut ? UrbKind::BulkOut
                         : endpoint == CableChip::kBulkIn  ? UrbKind::BulkIn
                                                           : UrbKind::Interrupt;
    auto& queue = *detail::QueueOf(self, kind);
    // Waiting transfers fail at once. For endpoint 0 these are the held link-ups, the only control
    // transfers that wait.
    for (usb::Transfer* transfer : queue) TakeOut(transfer, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, done);
    queue.clear();
  });
}

void CableEnd::pauseReading(bool paused) {
  auto& self = shared().ends[index_];
  // A paused end accepts no packets, so the peer's writes wait, but packets already in its FIFO
  // still reach its host. Unpausing pumps the waiting writes.
  Changing(shared(), [&](Completions&) { self.paused = paused; });
}

void CableEnd::inject(const std::vector<UCHAR>& bytes) {
  auto& self = shared().ends[index_];
  Changing(shared(), [&](Completions&) {
    // Cuts the bytes into packets: two full packets and one byte over become full, full, 1. The
    // short last packet ends the host's IN transfer; an exact multiple has none, so a longer
    // transfer goes on waiting.
    for (std::size_t offset = 0; offset < bytes.size(); offset += CableChip::kPacketSize)
      self.fifo.push(bytes.data() + offset, std::min(CableChip::kPacketSize, bytes.size() - offset));
  });
}

void CableEnd::setLinkUp(LinkUpAnswer answer) {
  auto& self = shared().ends[index_];
  Changing(shared(), [&](Completions& done) {
    self.linkUp = answer;
    // Hold touches nothing already held; either other answer releases every held link-up with that
    // result.
    if (answer == LinkUpAnswer::Hold) return;
    for (usb::Transfer* transfer : self.heldLinkUps) {
      if (answer == LinkUpAnswer::Succeed)
        TakeOut(transfer, STATUS_SUCCESS, USBD_STATUS_SUCCESS, done);
      else
        TakeOut(transfer, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, done);
    }
    self.heldLinkUps.clear();
  });
}

std::size_t CableEnd::fifoPackets() const {
  std::lock_guard lock(shared().mutex);
  return shared().ends[index_].fifo.size();
}

std::size_t CableEnd::outstanding(UrbKind kind) const {
  std::lock_guard lock(shared().mutex);
  const auto* queue = detail::QueueOf(shared().ends[index_], kind);
  // For Control this counts held link-ups only; a kind without a queue counts as 0.
  return queue ? queue->size() : 0;
}

}  // namespace kernel
