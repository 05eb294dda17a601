/*
 * Simulates an Ethernet card as an NDIS miniport driver, with the controls a test needs to steer
 * it. Frames arrive through inject or from an attached TAP, pass the packet filter and are
 * indicated to the protocols, which may fetch the rest through NicTransfer. Sent packets go to the
 * TAP or into a list the test reads. Sends, transfers and requests can each complete at once or be
 * left pending. The miniport handlers, the test's methods and the TAP reader share one State,
 * whose lists and counters are guarded by its mutex and whose switches are atomic.
 */
#include "kernel/test_nic.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "kernel/loader.h"
#include "kernel/simulation.h"
#include "ndis_state.h"
#include "win32/machine.h"
#include "win32/threads.h"

namespace kernel::ndis {
namespace {

constexpr const char* kNicModule = "TESTNIC.SYS";
constexpr const char* kNicService = "testnic";
// Six bytes of destination, six of source and two of type.
constexpr UINT kHeaderSize = 14;
constexpr ULONG kMaximumLookahead = 1500;
constexpr std::size_t kLargestTapFrame = 65536;

// A transfer answered NDIS_STATUS_PENDING, carried out once the indication returns.
struct PendingTransfer {
  PNDIS_PACKET packet;
  // Counted from the end of the header, not from the start of the frame.
  UINT offset;
  UINT bytes;
};

// One frame being indicated: the receive context the protocols hand back to NdisTransferData.
struct Injection {
  // A reference, so an Injection is usable only while Inject is running with the caller's frame.
  const std::vector<UCHAR>& frame;
  UINT headerSize;
  std::vector<PendingTransfer> pending;
};

}  // namespace

struct TestNic::State {
  TestNicSettings settings;
  win32::Machine* machine = nullptr;
  // Null until NicInitialize succeeds and again after NicHalt; Inject refuses frames while it is
  // null.
  std::atomic<NDIS_HANDLE> handle{nullptr};
  std::atomic<ULONG> filter{0};
  std::atomic<ULONG> lookahead{kMaximumLookahead};
  std::atomic<NDIS_DEVICE_POWER_STATE> power{NdisDeviceStateD0};
  std::atomic<Completion> sends{Completion::Immediate};
  std::atomic<Completion> transfers{Completion::Immediate};
  std::atomic<Completion> requests{Completion::Immediate};

  // Guards the held and sent lists, the counters and the OID logs.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<PNDIS_PACKET> held;
  std::vector<std::vector<UCHAR>> sent;
  std::size_t sentCount = 0;
  // Atomic because RecordSent first looks at it before taking the mutex.
  std::atomic<bool> keeping{true};
  std::size_t failingTransfers = 0;
  std::size_t shortTransfers = 0;
  UINT bytesShort = 0;
  std::vector<NDIS_OID> queries;
  std::vector<NDIS_OID> sets;

  // While this is -1 there is no TAP, and sent frames can be kept for the test.
  std::atomic<int> tap{-1};
  // An eventfd; writing to it wakes the reader out of its poll.
  int stop = -1;
  std::thread reader;
};

namespace {

using State = TestNic::State;

// The NICs whose adapters are being added, by the handle their miniport is given.
std::mutex gNicsMutex;
// The pointers do not own the State. An entry stays from Add until the NIC's destructor, so the
// state is found at each initialization in between.
std::map<NDIS_HANDLE, State*> gNics;

State* NicOf(NDIS_HANDLE handle) {
  std::lock_guard lock(gNicsMutex);
  auto found = gNics.find(handle);
  return found == gNics.end() ? nullptr : found->second;
}

// Joins the buffers of a packet's chain into one contiguous frame.
std::vector<UCHAR> PacketBytes(PNDIS_PACKET packet) {
  std::vector<UCHAR> bytes;
  PNDIS_BUFFER buffer = nullptr;
  NdisQueryPacket(packet, nullptr, nullptr, &buffer, nullptr);
  for (; buffer; NdisGetNextBuffer(buffer, &buffer)) {
    PVOID address = nullptr;
    UINT length = 0;
    NdisQueryBufferSafe(buffer, &address, &length, NormalPagePriority);
    bytes.insert(bytes.end(), static_cast<UCHAR*>(address), static_cast<UCHAR*>(address) + length);
  }
  return bytes;
}

// Fills the chain's buffers in order and returns what fitted. With buffers of 100 and 200 bytes, a
// request for 250 copies 100 and then 150; a request for 400 stops at 300.
UINT CopyIntoChain(PNDIS_PACKET packet, const UCHAR* source, UINT bytes) {
  UINT copied = 0;
  PNDIS_BUFFER buffer = nullptr;
  NdisQueryPacket(packet, nullptr, nullptr, &buffer, nullptr);
  for (; buffer && copied < bytes; NdisGetNextBuffer(buffer, &buffer)) {
    PVOID address = nullptr;
    UINT length = 0;
    NdisQueryBufferSafe(buffer, &address, &length, NormalPagePriority);
    const UINT piece = std::min(length, bytes - copied);
    std::copy(source + copied, source + copied + piece, static_cast<UCHAR*>(address));
    copied += piece;
  }
  return copied;
}

// Applies the filter the protocols have set; destination must have six readable bytes. The
// multicast list is not consulted, so either multicast bit lets every group address through.
bool Accepts(const State& nic, const UCHAR* destination) {
  const ULONG filter = nic.filter;
  if (filter & NDIS_PACKET_TYPE_PROMISCUOUS) return true;
  // Has to come before the multicast test, because a broadcast address also has the low bit of its
  // first byte set.
  if (std::all_of(destination, destination + 6, [](UCHAR byte) { return byte == 0xFF; }))
    return (filter & NDIS_PACKET_TYPE_BROADCAST) != 0;
  if (destination[0] & 1) return (filter & (NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_ALL_MULTICAST)) != 0;
  return (filter & NDIS_PACKET_TYPE_DIRECTED) && std::equal(destination, destination + 6, nic.settings.address.begin());
}

// True means the frame was indicated, not that a protocol took it. The header must have at least 6
// bytes because Accepts reads the destination address from it.
bool Inject(State& nic, const std::vector<UCHAR>& frame, UINT headerSize) {
  if (frame.size() < headerSize || headerSize < 6 || nic.power != NdisDeviceStateD0 || !nic.handle) return false;
  if (!Accepts(nic, frame.data())) return false;
  Injection injection{frame, headerSize, {}};
  const UINT packetSize = static_cast<UINT>(frame.size()) - headerSize;
  // For a 1514-byte frame with a 14-byte header and a lookahead of 256, the packet is 1500 bytes
  // and 256 of them are shown at first. The protocol asks for the rest through a transfer.
  const UINT lookaheadSize = std::min<UINT>(packetSize, nic.lookahead);
  AtDispatch([&] {
    NdisMEthIndicateReceive(nic.handle, &injection, const_cast<UCHAR*>(frame.data()), headerSize,
                            const_cast<UCHAR*>(frame.data()) + headerSize, lookaheadSize, packetSize);
    NdisMEthIndicateReceiveComplete(nic.handle);
    // NicTransfer queued these during the indication. They are finished here, while frame and
    // injection still exist, and the copied count reports what the packet's buffers really took.
    for (const PendingTransfer& transfer : injection.pending) {
      const UINT copied = CopyIntoChain(transfer.packet, frame.data() + headerSize + transfer.offset, transfer.bytes);
      NdisMTransferDataComplete(nic.handle, transfer.packet, NDIS_STATUS_SUCCESS, copied);
    }
  });
  return true;
}

// Puts a sent packet on the wire: the TAP, or the list the test reads (only counted when not kept).
void RecordSent(State& nic, PNDIS_PACKET packet) {
  // Read once, so the choice between TAP and list is the same throughout this call.
  const int tap = nic.tap;
  std::vector<UCHAR> frame;
  // With no TAP and keeping off, the bytes are not needed and the copy is skipped.
  if (tap >= 0 || nic.keeping) frame = PacketBytes(packet);
  if (tap >= 0) {
    // A TAP takes a frame whole or not at all; one it refuses is lost, as on a wire.
    [[maybe_unused]] const ssize_t written = ::write(tap, frame.data(), frame.size());
  }
  std::lock_guard lock(nic.mutex);
  // Counts every packet, kept or not, so waitSent also works with a TAP or with keeping off.
  ++nic.sentCount;
  if (nic.keeping && tap < 0) nic.sent.push_back(std::move(frame));
  nic.changed.notify_all();
}

void CompleteHeld(State& nic, NDIS_STATUS status) {
  std::vector<PNDIS_PACKET> held;
  {
    std::lock_guard lock(nic.mutex);
    // The list is emptied under the lock but completed outside it. A completion that led to
    // another send would otherwise block in NicSend on the same mutex.
    held.swap(nic.held);
  }
  AtDispatch([&] {
    for (PNDIS_PACKET packet : held) NdisMSendComplete(nic.handle, packet, status);
  });
}

// A request answered NDIS_STATUS_PENDING completes on a system thread.
NDIS_STATUS Answer(State& nic, NDIS_STATUS status, bool query) {
  if (nic.requests != Completion::Pend) return status;
  // The thread gets copies of the handle and status, so it does not use nic after this function
  // returns.
  NDIS_HANDLE handle = nic.handle;
  const bool started = detail::RunOnSystemThread(*nic.machine, [handle, status, query] {
    AtDispatch([&] {
      if (query)
        NdisMQueryInformationComplete(handle, status);
      else
        NdisMSetInformationComplete(handle, status);
    });
  });
  // If no thread could be started, the request is answered synchronously, so it does not stay
  // pending for ever.
  return started ? NDIS_STATUS_PENDING : status;
}

// ---- the miniport ----

NDIS_STATUS NicInitialize(PNDIS_STATUS, PUINT selectedMediumIndex, PNDIS_MEDIUM mediumArray, UINT mediumArraySize,
                          NDIS_HANDLE miniportAdapterHandle, NDIS_HANDLE) {
  // Works only if Add has already entered this handle in gNics.
  State* nic = NicOf(miniportAdapterHandle);
  if (!nic) return NDIS_STATUS_FAILURE;
  const NDIS_MEDIUM* end = mediumArray + mediumArraySize;
  // The reply is an index into the caller's array, so the search has to run over that array.
  const NDIS_MEDIUM* found = std::find<const NDIS_MEDIUM*>(mediumArray, end, nic->settings.medium);
  if (found == end) return NDIS_STATUS_UNSUPPORTED_MEDIA;
  *selectedMediumIndex = static_cast<UINT>(found - mediumArray);
  // Every initialization starts afresh. A filter of 0 accepts no frame until a protocol sets one.
  // The handle comes after the other fields because Inject takes a non-null handle as leave to use
  // them.
  nic->filter = 0;
  nic->lookahead = kMaximumLookahead;
  nic->power = NdisDeviceStateD0;
  nic->handle = miniportAdapterHandle;
  // Makes nic the context passed to the other handlers. A deserialized miniport is not serialized
  // by NDIS, which is why State needs its own locking.
  NdisMSetAttributesEx(miniportAdapterHandle, nic, 0, NDIS_ATTRIBUTE_DESERIALIZE, NdisInterfaceInternal);
  return NDIS_STATUS_SUCCESS;
}

void NicHalt(NDIS_HANDLE context) {
  auto& nic = *static_cast<State*>(context);
  // Must precede clearing the handle, which the completions are reported on.
  CompleteHeld(nic, NDIS_STATUS_FAILURE);
  nic.handle = nullptr;
}

NDIS_STATUS NicQuery(NDIS_HANDLE context, NDIS_OID oid, PVOID buffer, ULONG length, PULONG written, PULONG needed) {
  auto& nic = *static_cast<State*>(context);
  {
    std::lock_guard lock(nic.mutex);
    // Logged before the OID is judged, so refused queries show up in queries() too.
    nic.queries.push_back(oid);
  }
  ULONG value = 0;
  // Points at value, so a case need only assign value; cases with a larger or different answer
  // redirect answer and size instead.
  const void* answer = &value;
  ULONG size = sizeof value;
  NDIS_PNP_CAPABILITIES capabilities{};
  switch (oid) {
    case OID_GEN_MEDIA_SUPPORTED:
    case OID_GEN_MEDIA_IN_USE: value = nic.settings.medium; break;
    case OID_GEN_MAXIMUM_LOOKAHEAD:
    case OID_GEN_MAXIMUM_FRAME_SIZE: value = kMaximumLookahead; break;
    case OID_GEN_CURRENT_LOOKAHEAD: value = nic.lookahead; break;
    // 1500 bytes of payload plus the 14-byte header, or 1514.
    case OID_GEN_MAXIMUM_TOTAL_SIZE: value = kMaximumLookahead + kHeaderSize; break;
    case OID_GEN_LINK_SPEED: value = 1000000; break;  // 100 Mbit/s in units of 100 bit/s
    case OID_GEN_MEDIA_CONNECT_STATUS: value = NdisMediaStateConnected; break;
    case OID_GEN_CURRENT_PACKET_FILTER: value = nic.filter; break;
    // Declares that this NIC does not loop back its own sends, which matches RecordSent: it never
    // indicates them.
    case OID_GEN_MAC_OPTIONS: value = NDIS_MAC_OPTION_COPY_LOOKAHEAD_DATA | NDIS_MAC_OPTION_NO_LOOPBACK; break;
    case OID_802_3_PERMANENT_ADDRESS:
    case OID_802_3_CURRENT_ADDRESS:
      answer = nic.settings.address.data();
      size = 6;
      break;
    case OID_PNP_CAPABILITIES:
      if (!nic.settings.powerManagement) return Answer(nic, NDIS_STATUS_NOT_SUPPORTED, true);
      answer = &capabilities;
      size = sizeof capabilities;
      break;
    default: return Answer(nic, NDIS_STATUS_INVALID_OID, true);
  }
  // Too small a buffer is left untouched and the caller learns the size to retry with.
  if (length < size) {
    *needed = size;
    return Answer(nic, NDIS_STATUS_INVALID_LENGTH, true);
  }
  std::copy_n(static_cast<const UCHAR*>(answer), size, static_cast<UCHAR*>(buffer));
  *written = *needed = size;
  // The buffer and both counts are filled in before this call, since a pended request may complete
  // on another thread at once.
  return Answer(nic, NDIS_STATUS_SUCCESS, true);
}

NDIS_STATUS NicSet(NDIS_HANDLE context, NDIS_OID oid, PVOID buffer, ULONG length, PULONG read, PULONG needed) {
  auto& nic = *static_cast<State*>(context);
  {
    std::lock_guard lock(nic.mutex);
    nic.sets.push_back(oid);
  }
  *read = 0;
  *needed = 0;
  // A shorter buffer is never read; the cases that need a word then break out to the invalid
  // length answer.
  const bool word = length >= sizeof(ULONG);
  const ULONG value = word ? *static_cast<ULONG*>(buffer) : 0;
  switch (oid) {
    case OID_GEN_CURRENT_PACKET_FILTER:
      if (!word) break;
      nic.filter = value;
      *read = sizeof value;
      return Answer(nic, NDIS_STATUS_SUCCESS, false);
    case OID_GEN_CURRENT_LOOKAHEAD:
      if (!word) break;
      // 1500 is accepted and 1501 refused, leaving the earlier lookahead in force.
      if (value > kMaximumLookahead) return Answer(nic, NDIS_STATUS_INVALID_DATA, false);
      nic.lookahead = value;
      *read = sizeof value;
      return Answer(nic, NDIS_STATUS_SUCCESS, false);
    case OID_802_3_MULTICAST_LIST:
      // The list must be whole 6-byte addresses: 12 bytes pass as two, 13 do not. Its contents are
      // not stored, as Accepts does not use them.
      if (length % 6) break;
      *read = length;
      return Answer(nic, NDIS_STATUS_SUCCESS, false);
    case OID_PNP_SET_POWER:
      if (!nic.settings.powerManagement) return Answer(nic, NDIS_STATUS_NOT_SUPPORTED, false);
      if (!word) break;
      // Any state other than D0 makes Inject refuse frames and NicSend fail packets.
      nic.power = static_cast<NDIS_DEVICE_POWER_STATE>(value);
      *read = sizeof value;
      return Answer(nic, NDIS_STATUS_SUCCESS, false);
    default: return Answer(nic, NDIS_STATUS_INVALID_OID, false);
  }
  *needed = sizeof(ULONG);
  return Answer(nic, NDIS_STATUS_INVALID_LENGTH, false);
}

NDIS_STATUS NicReset(PBOOLEAN addressingReset, NDIS_HANDLE) {
  *addressingReset = FALSE;
  return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS NicSend(NDIS_HANDLE context, PNDIS_PACKET packet, UINT) {
  auto& nic = *static_cast<State*>(context);
  // A packet failed here is neither recorded nor counted.
  if (nic.power != NdisDeviceStateD0) return NDIS_STATUS_FAILURE;
  RecordSent(nic, packet);
  if (nic.sends != Completion::Pend) return NDIS_STATUS_SUCCESS;
  std::lock_guard lock(nic.mutex);
  // The frame was recorded above, so a held packet already counts as sent. It stays here until
  // CompleteHeld reports it back.
  nic.held.push_back(packet);
  nic.changed.notify_all();
  return NDIS_STATUS_PENDING;
}

NDIS_STATUS NicTransfer(PNDIS_PACKET packet, PUINT bytesTransferred, NDIS_HANDLE context, NDIS_HANDLE receiveContext,
                        UINT byteOffset, UINT bytesToTransfer) {
  auto& nic = *static_cast<State*>(context);
  auto& injection = *static_cast<Injection*>(receiveContext);
  *bytesTransferred = 0;
  const UINT available = static_cast<UINT>(injection.frame.size()) - injection.headerSize;
  UINT shortBy = 0;
  {
    std::lock_guard lock(nic.mutex);
    // An injected failure uses up one count whatever the arguments, and leaves the short transfer
    // count alone.
    if (nic.failingTransfers > 0) {
      --nic.failingTransfers;
      return NDIS_STATUS_FAILURE;
    }
    if (nic.shortTransfers > 0) {
      --nic.shortTransfers;
      shortBy = nic.bytesShort;
    }
  }
  // An offset equal to the available length is allowed and transfers nothing.
  if (byteOffset > available) return NDIS_STATUS_FAILURE;
  // With 100 bytes after the header, an offset of 40 and a request for 80 give 60; a shortage of
  // 10 makes that 50. The inner min in the next step keeps the unsigned subtraction from wrapping
  // when the shortage exceeds the transfer.
  UINT bytes = std::min(bytesToTransfer, available - byteOffset);
  bytes -= std::min(bytes, shortBy);
  if (nic.transfers == Completion::Pend) {
    // Only the clipped size is queued; Inject does the copy after the indication.
    injection.pending.push_back({packet, byteOffset, bytes});
    return NDIS_STATUS_PENDING;
  }
  *bytesTransferred = CopyIntoChain(packet, injection.frame.data() + injection.headerSize + byteOffset, bytes);
  return NDIS_STATUS_SUCCESS;
}

NTSTATUS NicEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  NDIS_HANDLE wrapper = nullptr;
  NdisMInitializeWrapper(&wrapper, driver, registryPath, nullptr);
  // Zeroed first, so handlers not set below stay null.
  NDIS_MINIPORT_CHARACTERISTICS characteristics{};
  characteristics.MajorNdisVersion = 5;
  characteristics.InitializeHandler = NicInitialize;
  characteristics.HaltHandler = NicHalt;
  characteristics.QueryInformationHandler = NicQuery;
  characteristics.SetInformationHandler = NicSet;
  characteristics.ResetHandler = NicReset;
  characteristics.SendHandler = NicSend;
  characteristics.TransferDataHandler = NicTransfer;
  return NdisMRegisterMiniport(wrapper, &characteristics, sizeof characteristics) == NDIS_STATUS_SUCCESS
             ? STATUS_SUCCESS
             : STATUS_UNSUCCESSFUL;
}

void ReadTap(State& nic) {
  win32::MachineScope scope(*nic.machine);
  std::vector<UCHAR> frame(kLargestTapFrame);
  for (;;) {
    // The stop event is looked at before the TAP is read, so waiting frames do not delay shutdown.
    pollfd waits[2] = {{nic.tap, POLLIN, 0}, {nic.stop, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents) return;
    const ssize_t got = ::read(nic.tap, frame.data(), frame.size());
    if (got <= 0) continue;
    // A TAP read yields one frame, and the copy is cut to the bytes read because Inject takes the
    // length from the vector. Frames that Inject refuses are dropped.
    Inject(nic, std::vector<UCHAR>(frame.begin(), frame.begin() + got), kHeaderSize);
  }
}

}  // namespace

std::unique_ptr<TestNic> TestNic::Add(TestNicSettings settings) {
  static std::once_flag image;
  // The image is registered once per process, while the check for a loaded driver is made on every
  // Add.
  std::call_once(image, [] { AddDriverImage({kNicModule, NicEntry, {}, {}}); });
  if (!DriverLoaded(kNicModule)) LoadDriver(kNicModule, kNicService);
  std::unique_ptr<TestNic> nic(new TestNic());
  nic->state_ = std::make_unique<State>();
  State& state = *nic->state_;
  state.settings = std::move(settings);
  state.machine = &win32::Machine::current();
  // Gives every NIC its own registry key: the first ends in TestNic1, the second in TestNic2.
  static std::atomic<unsigned> added{0};
  const std::string driverKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                "{4D36E972-E325-11CE-BFC1-08002BE10318}\\TestNic" +
                                std::to_string(++added);
  nic->adapter_ = Adapter::Add({kNicService, driverKey, {state.settings.medium}, state.settings.name, {}});
  {
    std::lock_guard lock(gNicsMutex);
    // Must happen before initialize, during which NicInitialize looks the state up by this handle.
    gNics[nic->adapter_->handle()] = &state;
  }
  nic->adapter_->initialize();
  return nic;
}

TestNic::~TestNic() {
  State& nic = *state_;
  win32::MachineScope scope(*nic.machine);
  // The reader is stopped first, so no TAP frame is injected while the adapter is being removed.
  if (nic.reader.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(nic.stop, &one, sizeof one);
    nic.reader.join();
  }
  // Returns outstanding packets before removal. The lookup entry and the descriptors go last,
  // since sends may still reach the TAP until the adapter is gone.
  if (nic.handle) CompleteHeld(nic, NDIS_STATUS_FAILURE);
  adapter_->remove();
  {
    std::lock_guard lock(gNicsMutex);
    gNics.erase(adapter_->handle());
  }
  if (nic.tap >= 0) ::close(nic.tap);
  if (nic.stop >= 0) ::close(nic.stop);
}

Adapter& TestNic::adapter() { return *adapter_; }
const TestNicSettings& TestNic::settings() const { return state_->settings; }

bool TestNic::inject(const std::vector<UCHAR>& frame, UINT headerSize) {
  win32::MachineScope scope(*state_->machine);
  return Inject(*state_, frame, headerSize);
}

std::vector<std::vector<UCHAR>> TestNic::sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

std::size_t TestNic::sentCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->sentCount;
}

// Counts from the last clearSent; returns true at once if the count is already reached and false
// on timeout.
bool TestNic::waitSent(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->sentCount >= count; });
}

// Packets held for completion are not affected.
void TestNic::clearSent() {
  std::lock_guard lock(state_->mutex);
  state_->sent.clear();
  state_->sentCount = 0;
}

void TestNic::setKeeping(bool keep) {
  std::lock_guard lock(state_->mutex);
  state_->keeping = keep;
}

void TestNic::setSends(Completion completion) { state_->sends = completion; }

std::size_t TestNic::heldSends() const {
  std::lock_guard lock(state_->mutex);
  return state_->held.size();
}

void TestNic::completeHeldSends(NDIS_STATUS status) {
  win32::MachineScope scope(*state_->machine);
  CompleteHeld(*state_, status);
}

void TestNic::setTransfers(Completion completion) { state_->transfers = completion; }
void TestNic::setRequests(Completion completion) { state_->requests = completion; }
// Opens are pended by the adapter, not by a miniport handler.
void TestNic::setOpens(Completion completion) { adapter_->setOpensPend(completion == Completion::Pend); }
void TestNic::failCloses(int count) { adapter_->failCloses(count); }

// Replaces any count still left, so 0 switches the failures off.
void TestNic::failTransfers(std::size_t count) {
  std::lock_guard lock(state_->mutex);
  state_->failingTransfers = count;
}

void TestNic::shortenTransfers(std::size_t count, UINT bytesShort) {
  std::lock_guard lock(state_->mutex);
  state_->shortTransfers = count;
  state_->bytesShort = bytesShort;
}

void TestNic::indicateStatus(NDIS_STATUS status) {
  win32::MachineScope scope(*state_->machine);
  AtDispatch([&] {
    NdisMIndicateStatus(state_->handle, status, nullptr, 0);
    NdisMIndicateStatusComplete(state_->handle);
  });
}

ULONG TestNic::packetFilter() const { return state_->filter; }
NDIS_DEVICE_POWER_STATE TestNic::powerState() const { return state_->power; }

std::vector<NDIS_OID> TestNic::queries() const {
  std::lock_guard lock(state_->mutex);
  return state_->queries;
}

std::vector<NDIS_OID> TestNic::sets() const {
  std::lock_guard lock(state_->mutex);
  return state_->sets;
}

// Takes ownership of the descriptor, which the destructor closes. Both descriptors must be set
// before the reader starts, as it polls them at once. Call it once per NIC: assigning over a
// joinable thread ends the process.
void TestNic::attachTap(int descriptor) {
  State& nic = *state_;
  nic.tap = descriptor;
  nic.stop = ::eventfd(0, EFD_CLOEXEC);
  nic.reader = win32::StartThread([&nic] { ReadTap(nic); });
}

}  // namespace kernel::ndis
