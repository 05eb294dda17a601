// The network cable's user-mode library: one end of a cable between two PCs, carrying a stream of
// 8-byte control records and two independent byte pipes. Every call acts for the calling thread's
// machine, on the end that machine is plugged into (cablelib/cable_end.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One control record. On the cable: byte 0 the code, bytes 1-3 zero, bytes 4-7 the value,
// little-endian. Receivers ignore the padding.
struct TControlRecord {
  std::uint8_t Code = 0;
  std::uint8_t Padding[3] = {0, 0, 0};
  std::int32_t Value = 0;
};
static_assert(sizeof(TControlRecord) == 8);
static_assert(offsetof(TControlRecord, Code) == 0);
static_assert(offsetof(TControlRecord, Value) == 4);

namespace cablelib {

constexpr std::size_t kControlRecordSize = 8;
using ControlRecordBytes = std::array<std::uint8_t, kControlRecordSize>;

// Padding goes out as zeros whatever the record held.
ControlRecordBytes EncodeControlRecord(const TControlRecord& record);
TControlRecord DecodeControlRecord(const ControlRecordBytes& bytes);

}  // namespace cablelib

extern "C" {
// Attaches this machine's end whether or not a peer is there. False only when it cannot attach now
// (both ends taken, rendezvous unusable); the caller retries.
bool CableCreateHandle();
// Detaches; calls blocked on this end fail. Closing a closed end does nothing.
void CableCloseHandle();
// True when the record was handed to the peer; false at once without a peer.
bool ControlWrite0(TControlRecord record);
// The same as ControlWrite0; callers never look at its result.
bool ControlWrite2(TControlRecord record);
// Blocks until the peer's next record (true) or until this end is closed or the peer is lost.
bool ControlRead1(TControlRecord* record);
// Pipe 0 or 1. Hands over all `count` bytes and returns count, or returns -1.
int BulkWrite0(int pipe, int count, const void* buffer);
// Pipe 0 or 1. Fills the buffer with exactly the next `count` bytes the peer wrote to that pipe,
// however the writer cut them, and returns count; -1 on close, peer loss or a bad argument.
int BulkRead0(int pipe, int count, void* buffer);
}
