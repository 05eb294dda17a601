/*
 * Joins two ends inside one process: each side owns an outgoing queue for each stream, and the
 * other side's reads drain it. A MemoryEnd holds a side and a plug number and passes its calls to
 * the shared cable, which checks them under one mutex. Open pairs the sides once both are open;
 * Close and DropLink break the pair and leave the surviving sides lost until they open again.
 * Changes of state, queue or hold notify one condition variable, so sleeping calls test their
 * condition again. The generation of a side rises with an Open that attaches and with a Close,
 * which tells a sleeping call that its attachment is over.
 */
#include "cablelib/memory_cable.h"

#include <algorithm>
#include <utility>

namespace cablelib {

class MemoryCable::MemoryEnd : public CableEnd {
 public:
  MemoryEnd(std::shared_ptr<MemoryCable> cable, int side, std::uint64_t plug)
      : cable_(std::move(cable)), side_(side), plug_(plug) {}
  // Dropping the last reference to an end unplugs it; the end's own reference keeps the cable
  // alive until then.
  ~MemoryEnd() override { cable_->Close(side_, plug_); }
  bool Open() override { return cable_->Open(side_, plug_); }
  void Close() override { cable_->Close(side_, plug_); }
  bool Write(Stream stream, std::span<const std::uint8_t> bytes) override {
    return cable_->Write(side_, plug_, stream, bytes);
  }
  bool Read(Stream stream, std::span<std::uint8_t> bytes) override {
    return cable_->Read(side_, plug_, stream, bytes);
  }
  int CallsWaiting() const override { return cable_->CallsWaiting(side_); }

 private:
  std::shared_ptr<MemoryCable> cable_;
  int side_;
  std::uint64_t plug_;
};

std::shared_ptr<MemoryCable> MemoryCable::Create(std::size_t capacity) {
  return std::shared_ptr<MemoryCable>(new MemoryCable(capacity));
}

// A capacity of 0 becomes 1, since a write into a queue without any room would wait forever.
MemoryCable::MemoryCable(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::shared_ptr<CableEnd> MemoryCable::End(int side) {
  std::lock_guard lock(mutex_);
  // A fresh plug number tells apart two ends made for the same side: the one that opens first owns
  // the side, and the other's Open returns false until it closes.
  return std::make_shared<MemoryEnd>(shared_from_this(), side & 1, nextPlug_++);
}

bool MemoryCable::Linked() const {
  std::lock_guard lock(mutex_);
  return sides_[0].paired && sides_[1].paired;
}

int MemoryCable::CallsWaiting(int side) const {
  std::lock_guard lock(mutex_);
  return sides_[side & 1].waitingCalls;
}

// Sleeps until ready() holds, testing it under the lock before each sleep and after each wake. The
// count rises only around the sleep itself, so a call that finds its condition met is not counted
// as waiting.
template <class Ready>
void MemoryCable::WaitFor(std::unique_lock<std::mutex>& lock, int side, Ready ready) {
  while (!ready()) {
    ++sides_[side].waitingCalls;
    changed_.wait(lock);
    --sides_[side].waitingCalls;
  }
}

// Arms a single failure. With a code given, control writes that start with another byte go through
// and leave it armed.
void MemoryCable::FailNextControlWrite(int side, std::optional<std::uint8_t> code) {
  std::lock_guard lock(mutex_);
  sides_[side & 1].failControlWrite = true;
  sides_[side & 1].failControlCode = code;
}

// Counts reads and writes of the pipe together, from now on: after 5 calls, n = 2 makes the 7th
// fail. An n below 1 acts as 1.
void MemoryCable::FailBulkTransfer(int side, int pipe, int n) {
  std::lock_guard lock(mutex_);
  Side& s = sides_[side & 1];
  s.failBulkAt[pipe & 1] = s.bulkCalls[pipe & 1] + static_cast<std::uint64_t>(std::max(n, 1));
}

void MemoryCable::DropLink() {
  std::lock_guard lock(mutex_);
  LoseLink();
}

// While held, written bytes still queue up to the capacity, but the peer's reads wait; letting go
// wakes them.
void MemoryCable::HoldStream(int fromSide, Stream stream, bool held) {
  std::lock_guard lock(mutex_);
  sides_[fromSide & 1].outgoing[static_cast<int>(stream)].held = held;
  changed_.notify_all();
}

std::vector<std::uint8_t> MemoryCable::Tapped(int fromSide, Stream stream) const {
  std::lock_guard lock(mutex_);
  return sides_[fromSide & 1].tap[static_cast<int>(stream)];
}

std::vector<TControlRecord> MemoryCable::TappedRecords(int fromSide) const {
  const std::vector<std::uint8_t> bytes = Tapped(fromSide, Stream::Control);
  std::vector<TControlRecord> records;
  // A trailing part of a record is left out: with 8-byte records, 20 tapped bytes give two.
  for (std::size_t at = 0; at + kControlRecordSize <= bytes.size(); at += kControlRecordSize) {
    ControlRecordBytes raw;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kControlRecordSize, raw.begin());
    records.push_back(DecodeControlRecord(raw));
  }
  return records;
}

void MemoryCable::ClearTap() {
  std::lock_guard lock(mutex_);
  for (Side& side : sides_)
    for (auto& tap : side.tap) tap.clear();
}

bool MemoryCable::Open(int side, std::uint64_t plug) {
  std::lock_guard lock(mutex_);
  Side& self = sides_[side];
  if (self.open && self.owner != plug) return false;
  if (self.open && !self.lost) return true;
  self.owner = plug;
  // Opening after a loss starts afresh: calls of the lost attachment fail.
  self.open = true;
  self.lost = false;
  self.paired = false;
  ++self.generation;
  Side& other = sides_[1 - side];
  // Both directions are emptied on pairing, so bytes left from a broken link never reach the new
  // one. Taps and holds stay as they are.
  if (other.open && !other.lost && !other.paired) {
    for (Side* s : {&self, &other})
      for (Queue& queue : s->outgoing) queue.bytes.clear();
    self.paired = other.paired = true;
  }
  changed_.notify_all();
  return true;
}

void MemoryCable::Close(int side, std::uint64_t plug) {
  std::lock_guard lock(mutex_);
  Side& self = sides_[side];
  // A repeated close, or one from an end that no longer owns the side, must not unplug the present
  // owner.
  if (!self.open || self.owner != plug) return;
  if (self.paired) {
    sides_[1 - side].paired = false;
    sides_[1 - side].lost = true;
  }
  self.open = self.paired = self.lost = false;
  ++self.generation;
  changed_.notify_all();
}

// Needs mutex_ held by the caller. A side that is open but unpaired stays as it is, still waiting
// for a peer.
void MemoryCable::LoseLink() {
  for (Side& side : sides_) {
    if (side.paired) {
      side.paired = false;
      side.lost = true;
    }
  }
  changed_.notify_all();
}

bool MemoryCable::Usable(int side, std::uint64_t plug, std::uint64_t generation) const {
  const Side& self = sides_[side];
  return self.open && self.owner == plug && !self.lost && self.generation == generation;
}

bool MemoryCable::InjectedFailure(int side, Stream stream, std::span<const std::uint8_t> written) {
  Side& self = sides_[side];
  if (stream == Stream::Control) {
    if (!self.failControlWrite || written.empty()) return false;
    if (self.failControlCode && written[0] != *self.failControlCode) return false;
    self.failControlWrite = false;
    return true;
  }
  const int pipe = stream == Stream::Pipe0 ? 0 : 1;
  // The count is at least 1 here, so a failBulkAt of 0 means that no failure is armed.
  if (++self.bulkCalls[pipe] != self.failBulkAt[pipe]) return false;
  self.failBulkAt[pipe] = 0;
  return true;
}

bool MemoryCable::Write(int side, std::uint64_t plug, Stream stream, std::span<const std::uint8_t> bytes) {
  const int s = static_cast<int>(stream);
  // Held for the whole write, so pieces of two writers on a stream cannot mix while the wait lets
  // go of mutex_.
  std::lock_guard writer(sides_[side].writeLocks[s]);
  std::unique_lock lock(mutex_);
  const std::uint64_t generation = sides_[side].generation;
  if (!Usable(side, plug, generation) || !sides_[side].paired) return false;
  if (InjectedFailure(side, stream, bytes)) return false;
  Queue& queue = sides_[side].outgoing[s];
  std::size_t done = 0;
  while (done < bytes.size()) {
    WaitFor(lock, side, [&] {
      return !Usable(side, plug, generation) || !sides_[side].paired || queue.bytes.size() < capacity_;
    });
    if (!Usable(side, plug, generation) || !sides_[side].paired) return false;
    // Fills whatever room there is: with capacity 4 and an empty queue, 10 bytes go in as 4, 4 and
    // 2, each after the reader has drained the queue.
    const std::size_t n = std::min(bytes.size() - done, capacity_ - queue.bytes.size());
    const auto piece = bytes.subspan(done, n);
    queue.bytes.insert(queue.bytes.end(), piece.begin(), piece.end());
    auto& tap = sides_[side].tap[s];
    tap.insert(tap.end(), piece.begin(), piece.end());
    done += n;
    changed_.notify_all();
  }
  return true;
}

// Returns true only once the whole span is filled. Unlike Write, it waits on an open side that has
// no peer yet. A loss midway returns false, and the bytes already taken are gone from the queue.
bool MemoryCable::Read(int side, std::uint64_t plug, Stream stream, std::span<std::uint8_t> bytes) {
  const int s = static_cast<int>(stream);
  std::lock_guard reader(sides_[side].readLocks[s]);
  std::unique_lock lock(mutex_);
  const std::uint64_t generation = sides_[side].generation;
  if (!Usable(side, plug, generation)) return false;
  if (stream != Stream::Control && InjectedFailure(side, stream)) return false;
  Queue& queue = sides_[1 - side].outgoing[s];
  std::size_t done = 0;
  while (done < bytes.size()) {
    WaitFor(lock, side, [&] {
      return !Usable(side, plug, generation) || (sides_[side].paired && !queue.held && !queue.bytes.empty());
    });
    if (!Usable(side, plug, generation)) return false;
    const std::size_t n = std::min(bytes.size() - done, queue.bytes.size());
    std::copy_n(queue.bytes.begin(), n, bytes.begin() + static_cast<std::ptrdiff_t>(done));
    queue.bytes.erase(queue.bytes.begin(), queue.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    done += n;
    changed_.notify_all();
  }
  return true;
}

}  // namespace cablelib
