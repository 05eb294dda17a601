// A cable held in memory: two ends with the full cable contract, for tests. Faults can be injected
// and every record and byte that crosses is tapped per stream and direction.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "cablelib/cable_end.h"
#include "cablelib/cablelib.h"

namespace cablelib {

class MemoryCable : public std::enable_shared_from_this<MemoryCable> {
 public:
  // `capacity`: bytes a stream holds before its writer waits for the reader.
  static std::shared_ptr<MemoryCable> Create(std::size_t capacity = 256 * 1024);

  // A plug for side 0 or 1; plug them into two machines with PlugIn. A side takes one open plug at
  // a time: opening a second plug of an open side fails, as a third socket end would.
  std::shared_ptr<CableEnd> End(int side);

  // True while both ends are open and paired.
  bool Linked() const;
  // Calls of `side` waiting now for the other side or for room.
  int CallsWaiting(int side) const;

  // The next control-record write of `side` (with that code, when one is given) fails without
  // delivering anything.
  void FailNextControlWrite(int side, std::optional<std::uint8_t> code = std::nullopt);
  // The n-th bulk transfer (read or write, 1 = the next) of `side` on `pipe` fails; a write delivers
  // nothing and a read takes nothing.
  void FailBulkTransfer(int side, int pipe, int n);
  // Both ends lose the link as if the cable were pulled.
  void DropLink();
  // While held, what `fromSide` writes on `stream` is accepted but not delivered.
  void HoldStream(int fromSide, Stream stream, bool held);

  // Everything `fromSide` handed over on `stream` since the last ClearTap, in order.
  std::vector<std::uint8_t> Tapped(int fromSide, Stream stream) const;
  std::vector<TControlRecord> TappedRecords(int fromSide) const;
  void ClearTap();

 private:
  class MemoryEnd;
  struct Queue {
    std::deque<std::uint8_t> bytes;  // undelivered, oldest first
    bool held = false;
  };
  struct Side {
    bool open = false;
    std::uint64_t owner = 0;  // the plug that opened it
    bool paired = false;
    bool lost = false;
    std::uint64_t generation = 0;  // changes on every open and close: stale calls fail
    int waitingCalls = 0;
    bool failControlWrite = false;
    std::optional<std::uint8_t> failControlCode;
    std::array<std::uint64_t, 2> bulkCalls{};
    std::array<std::uint64_t, 2> failBulkAt{};  // 0: none
    std::array<Queue, kStreamCount> outgoing;  // what this side wrote, for the other to read
    std::array<std::vector<std::uint8_t>, kStreamCount> tap;
    std::array<std::mutex, kStreamCount> writeLocks;
    std::array<std::mutex, kStreamCount> readLocks;
  };

  explicit MemoryCable(std::size_t capacity);
  bool Open(int side, std::uint64_t plug);
  void Close(int side, std::uint64_t plug);
  bool Write(int side, std::uint64_t plug, Stream stream, std::span<const std::uint8_t> bytes);
  bool Read(int side, std::uint64_t plug, Stream stream, std::span<std::uint8_t> bytes);
  bool Usable(int side, std::uint64_t plug, std::uint64_t generation) const;
  bool InjectedFailure(int side, Stream stream, std::span<const std::uint8_t> written = {});
  void LoseLink();
  // Waits under `lock` until `ready`, counted as a waiting call of `side`.
  template <class Ready>
  void WaitFor(std::unique_lock<std::mutex>& lock, int side, Ready ready);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Side, 2> sides_;
  std::uint64_t nextPlug_ = 1;
};

}  // namespace cablelib
