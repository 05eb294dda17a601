// A protocol for tests and benchmarks on the NDIS upper edge: it sets a filter, sends frames in any
// buffer split, and records whole indicated frames (header, lookahead and the transferred rest),
// status indications and send completions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/ndis_edge.h"

namespace kernel::ndis {

class NdisProbe : public Protocol, public std::enable_shared_from_this<NdisProbe> {
 public:
  struct Frame {
    std::vector<UCHAR> bytes;  // header, lookahead used, transferred rest
    UINT lookaheadSize;        // as indicated
    UINT packetSize;           // as indicated (past the header)
    NDIS_STATUS transferStatus = NDIS_STATUS_SUCCESS;
    UINT transferred = 0;
  };
  struct Completion {
    std::size_t id;  // the send's number, from 0
    NDIS_STATUS status;
  };

  // Binds a new probe to `adapter` (on the calling thread's machine, which must be the adapter's).
  static std::shared_ptr<NdisProbe> Bind(Adapter& adapter);
  ~NdisProbe() override;

  NDIS_STATUS setFilter(ULONG filter);
  // Sends `frame` as a packet whose buffers hold `split` bytes each (the last one takes the rest;
  // empty: one buffer). Returns the send's immediate status; the send's number is sends() - 1.
  NDIS_STATUS send(const std::vector<UCHAR>& frame, const std::vector<UINT>& split = {});
  // How received frames are read: at most `lookaheadUse` bytes from the lookahead, the rest through
  // NdisTransferData into a chain of buffers of `chain` bytes each (the last one takes the rest).
  void setReceiveMode(UINT lookaheadUse, std::vector<UINT> chain = {});
  // With `keep` false frames and completions are only counted (for long runs).
  void setKeeping(bool keep);
  std::size_t frameCount() const;
  std::size_t completionCount() const;
  // Unbinds and frees the probe's pools; every pending send must have completed.
  void close();

  std::size_t sends() const;
  std::vector<Frame> frames() const;
  std::vector<std::vector<UCHAR>> frameBytes() const;
  std::vector<NDIS_STATUS> statuses() const;
  std::vector<Completion> completions() const;
  std::size_t receiveCompletes() const;
  void clear();
  // Waits (host time) until `condition` holds on the probe; false on time-out.
  bool waitUntil(const std::function<bool(const NdisProbe&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool waitFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool waitCompletions(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool waitStatus(NDIS_STATUS status, std::size_t count = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  void receive(NDIS_HANDLE binding, NDIS_HANDLE receiveContext, const UCHAR* header, UINT headerSize,
               const UCHAR* lookahead, UINT lookaheadSize, UINT packetSize) override;
  void receiveComplete() override;
  void status(NDIS_STATUS status, const void* buffer, UINT size) override;
  void sendComplete(PNDIS_PACKET packet, NDIS_STATUS status) override;

  struct Outgoing;

 private:
  NdisProbe() = default;
  void freePacket(PNDIS_PACKET packet);

  Adapter* adapter_ = nullptr;
  win32::Machine* machine_ = nullptr;
  NDIS_HANDLE binding_ = nullptr;
  NDIS_HANDLE packetPool_ = nullptr;
  NDIS_HANDLE bufferPool_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<PNDIS_PACKET, std::unique_ptr<Outgoing>> outgoing_;
  std::size_t sends_ = 0;
  UINT lookaheadUse_ = ~0u;
  std::vector<UINT> chain_;
  std::vector<Frame> frames_;
  std::vector<NDIS_STATUS> statuses_;
  std::vector<Completion> completions_;
  std::size_t receiveCompletes_ = 0;
  bool keeping_ = true;
  std::size_t frameCount_ = 0;
  std::size_t completionCount_ = 0;
};

}  // namespace kernel::ndis
