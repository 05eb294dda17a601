/*
 * Binds to an adapter as a protocol, sends frames through it and records what comes back, so that
 * a caller can wait for events and inspect them. A sent packet stays in outgoing_ until it is
 * freed by send, if it finished at once, by sendComplete, or by close. The callbacks add to the
 * records under mutex_ and signal changed_, while waitUntil polls them through the locked
 * accessors. Bind comes first; close unbinds before it frees leftover packets and then the pools.
 */
#include "kernel/ndis_probe.h"

#include <algorithm>
#include <cstring>

#include "kernel/simulation.h"
#include "win32/machine.h"

namespace kernel::ndis {
namespace {

// Piece sizes over `total` bytes: one per entry of `split`, the last taking the rest.
std::vector<UINT> Pieces(UINT total, const std::vector<UINT>& split) {
  if (split.empty()) return total ? std::vector<UINT>{total} : std::vector<UINT>{};
  std::vector<UINT> pieces;
  UINT left = total;
  // Sizes are cut to what is left, so the pieces always add up to the total: 100 over {10, 200, 5}
  // gives 10, 90 and 0, and over {14, 0} gives 14 and 86.
  for (std::size_t i = 0; i + 1 < split.size(); ++i) {
    const UINT size = std::min(split[i], left);
    pieces.push_back(size);
    left -= size;
  }
  pieces.push_back(left);
  return pieces;
}

}  // namespace

// A packet the probe made: its bytes, its buffers and its number.
struct NdisProbe::Outgoing {
  // The packet's buffers point into this vector, so it must neither be resized nor freed while the
  // packet is out. Moving the owning unique_ptr into the map leaves the bytes where they are.
  std::vector<UCHAR> bytes;
  std::size_t id;
};

std::shared_ptr<NdisProbe> NdisProbe::Bind(Adapter& adapter) {
  std::shared_ptr<NdisProbe> probe(new NdisProbe());
  probe->adapter_ = &adapter;
  // Remembers the machine current at binding, so that send and close can enter it from whatever
  // thread calls them.
  probe->machine_ = &win32::Machine::current();
  NDIS_STATUS status;
  // Tests and benchmarks keep many sends in flight; a packet pool hands out no more than it holds.
  NdisAllocatePacketPool(&status, &probe->packetPool_, 65536, 16);
  NdisAllocateBufferPool(&status, &probe->bufferPool_, 65536);
  probe->binding_ = adapter.bind(probe);
  return probe;
}

NdisProbe::~NdisProbe() = default;

NDIS_STATUS NdisProbe::setFilter(ULONG filter) { return adapter_->setPacketFilter(binding_, filter); }

// Sets how many lookahead bytes receive uses at most and how the buffers for the rest are cut.
// With lookaheadUse 20 and chain {30, 0}, a 100-byte packet with 60 bytes of lookahead leaves 80
// to transfer, in buffers of 30 and 50.
void NdisProbe::setReceiveMode(UINT lookaheadUse, std::vector<UINT> chain) {
  std::lock_guard lock(mutex_);
  lookaheadUse_ = lookaheadUse;
  chain_ = std::move(chain);
}

NDIS_STATUS NdisProbe::send(const std::vector<UCHAR>& frame, const std::vector<UINT>& split) {
  win32::MachineScope scope(*machine_);
  auto outgoing = std::make_unique<Outgoing>();
  outgoing->bytes = frame;
  PNDIS_PACKET packet = nullptr;
  NDIS_STATUS status;
  NdisAllocatePacket(&status, &packet, packetPool_);
  if (status != NDIS_STATUS_SUCCESS) return status;
  UINT offset = 0;
  for (UINT size : Pieces(static_cast<UINT>(frame.size()), split)) {
    PNDIS_BUFFER buffer = nullptr;
    NdisAllocateBuffer(&status, &buffer, bufferPool_, outgoing->bytes.data() + offset, size);
    if (status != NDIS_STATUS_SUCCESS) {
      // The packet is not yet in outgoing_, so it is freed directly, along with the buffers
      // chained so far.
      freePacket(packet);
      return status;
    }
    NdisChainBufferAtBack(packet, buffer);
    offset += size;
  }
  {
    // Entered before the send, because sendComplete may run before adapter_->send returns and
    // ignores packets it cannot find. The lock ends before the send, since that callback takes it
    // too.
    std::lock_guard lock(mutex_);
    outgoing->id = sends_++;
    outgoing_[packet] = std::move(outgoing);
  }
  status = adapter_->send(binding_, packet);
  if (status != NDIS_STATUS_PENDING) {
    // A send that finishes at once gets no completion entry; its result is only returned. Freeing
    // and erasing share one lock, because a new send could be given the same packet address and
    // must not have its entry erased.
    std::lock_guard lock(mutex_);
    freePacket(packet);
    outgoing_.erase(packet);
  }
  return status;
}

// Frees the buffers before the packet, since NdisFreePacket leaves the chain alone. It takes no
// lock itself, so callers may hold mutex_.
void NdisProbe::freePacket(PNDIS_PACKET packet) {
  for (PNDIS_BUFFER buffer = nullptr;;) {
    NdisUnchainBufferAtFront(packet, &buffer);
    if (!buffer) break;
    NdisFreeBuffer(buffer);
  }
  NdisFreePacket(packet);
}

void NdisProbe::close() {
  if (!binding_) return;
  // Called without mutex_, which the callbacks need. Clearing binding_ afterwards makes a second
  // close do nothing.
  adapter_->unbind(binding_);
  binding_ = nullptr;
  win32::MachineScope scope(*machine_);
  std::lock_guard lock(mutex_);
  for (auto& [packet, outgoing] : outgoing_) freePacket(packet);
  outgoing_.clear();
  NdisFreeBufferPool(bufferPool_);
  NdisFreePacketPool(packetPool_);
}

void NdisProbe::sendComplete(PNDIS_PACKET packet, NDIS_STATUS status) {
  std::lock_guard lock(mutex_);
  auto found = outgoing_.find(packet);
  if (found == outgoing_.end()) return;
  ++completionCount_;
  // The count goes up regardless; the list grows only while keeping is on, which saves memory on
  // long runs.
  if (keeping_) completions_.push_back({found->second->id, status});
  freePacket(packet);
  outgoing_.erase(found);
  changed_.notify_all();
}

void NdisProbe::receive(NDIS_HANDLE binding, NDIS_HANDLE receiveContext, const UCHAR* header, UINT headerSize,
                        const UCHAR* lookahead, UINT lookaheadSize, UINT packetSize) {
  Frame frame;
  frame.lookaheadSize = lookaheadSize;
  frame.packetSize = packetSize;
  frame.bytes.assign(header, header + headerSize);
  UINT use;
  std::vector<UINT> chain;
  {
    // Copies the settings so that the lock is not held during the transfer below.
    std::lock_guard lock(mutex_);
    use = std::min(lookaheadUse_, lookaheadSize);
    chain = chain_;
  }
  frame.bytes.insert(frame.bytes.end(), lookahead, lookahead + use);
  if (use < packetSize) {
    // The rest through the miniport, into a chain of buffers over a local area.
    std::vector<UCHAR> rest(packetSize - use);
    PNDIS_PACKET packet = nullptr;
    NdisAllocatePacket(&frame.transferStatus, &packet, packetPool_);
    if (frame.transferStatus == NDIS_STATUS_SUCCESS) {
      UINT offset = 0;
      for (UINT size : Pieces(static_cast<UINT>(rest.size()), chain)) {
        PNDIS_BUFFER buffer = nullptr;
        NdisAllocateBuffer(&frame.transferStatus, &buffer, bufferPool_, rest.data() + offset, size);
        // A failed allocation skips the transfer, but the frame is still recorded, with this
        // status and the bytes gathered so far.
        if (frame.transferStatus != NDIS_STATUS_SUCCESS) break;
        NdisChainBufferAtBack(packet, buffer);
        offset += size;
      }
      if (frame.transferStatus == NDIS_STATUS_SUCCESS)
        NdisTransferData(&frame.transferStatus, binding, receiveContext, use, packetSize - use, packet,
                         &frame.transferred);
      freePacket(packet);
    }
    frame.bytes.insert(frame.bytes.end(), rest.begin(), rest.begin() + std::min<std::size_t>(frame.transferred, rest.size()));
  }
  std::lock_guard lock(mutex_);
  ++frameCount_;
  if (keeping_) frames_.push_back(std::move(frame));
  changed_.notify_all();
}

void NdisProbe::receiveComplete() {
  std::lock_guard lock(mutex_);
  ++receiveCompletes_;
  changed_.notify_all();
}

void NdisProbe::status(NDIS_STATUS status, const void*, UINT) {
  std::lock_guard lock(mutex_);
  statuses_.push_back(status);
  changed_.notify_all();
}

void NdisProbe::setKeeping(bool keep) {
  std::lock_guard lock(mutex_);
  keeping_ = keep;
}

std::size_t NdisProbe::frameCount() const {
  std::lock_guard lock(mutex_);
  return frameCount_;
}

std::size_t NdisProbe::completionCount() const {
  std::lock_guard lock(mutex_);
  return completionCount_;
}

std::size_t NdisProbe::sends() const {
  std::lock_guard lock(mutex_);
  return sends_;
}

// Returns a copy, so the caller can read it while further frames arrive.
std::vector<NdisProbe::Frame> NdisProbe::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<std::vector<UCHAR>> NdisProbe::frameBytes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<UCHAR>> bytes;
  for (const auto& frame : frames_) bytes.push_back(frame.bytes);
  return bytes;
}

std::vector<NDIS_STATUS> NdisProbe::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

std::vector<NdisProbe::Completion> NdisProbe::completions() const {
  std::lock_guard lock(mutex_);
  return completions_;
}

std::size_t NdisProbe::receiveCompletes() const {
  std::lock_guard lock(mutex_);
  return receiveCompletes_;
}

// Empties the records but leaves the running totals of frames, completions and sends. Send numbers
// therefore go on: after 3 sends and a clear, the next one is number 3.
void NdisProbe::clear() {
  std::lock_guard lock(mutex_);
  frames_.clear();
  statuses_.clear();
  completions_.clear();
  receiveCompletes_ = 0;
}

bool NdisProbe::waitUntil(const std::function<bool(const NdisProbe&)>& condition,
                          std::chrono::milliseconds timeout) const {
  // The condition reads the probe through its own locked accessors, so it is polled rather than
  // evaluated under the lock.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition(*this)) return true;
    std::unique_lock lock(mutex_);
    // A change between the test above and this lock would signal nobody, so each wait is capped at
    // 2 ms and the condition is tested again.
    if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      // The condition takes mutex_ through the accessors, so the lock must go first. This last
      // test catches a change that arrived just at the deadline.
      lock.unlock();
      return condition(*this);
    }
  }
}

// Looks at kept frames since the last clear, not at frameCount(); with keeping off the number does
// not grow.
bool NdisProbe::waitFrames(std::size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil([count](const NdisProbe& probe) { return probe.frames().size() >= count; }, timeout);
}

// Sends that finished at once are not among the completions, so only pended ones should be counted
// on here.
bool NdisProbe::waitCompletions(std::size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil([count](const NdisProbe& probe) { return probe.completions().size() >= count; }, timeout);
}

bool NdisProbe::waitStatus(NDIS_STATUS status, std::size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil(
      [status, count](const NdisProbe& probe) {
        const auto seen = probe.statuses();
        return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), status)) >= count;
      },
      timeout);
}

}  // namespace kernel::ndis
