// A small Ethernet NIC for tests and benchmarks: a miniport ("TESTNIC.SYS", service "testnic") on
// the machine's NDIS edge, any number per machine, with a wire the test drives. Frames the test
// injects are indicated like the cable's adapter does (header, the lookahead after it, the rest by
// NdisTransferData); frames the PC sends are kept for the test to read. Its medium, address and power
// management are set when it is added; sends, transfers, requests and protocols' opens can be made to
// pend, transfers to fail or come up short, and it indicates the statuses the test asks for. The wire
// may instead be a TAP interface (kernel/tap_namespace.h): then frames read from it are injected and
// sent frames are written to it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ndis_edge.h"

namespace kernel::ndis {

using MacAddress = std::array<UCHAR, 6>;

struct TestNicSettings {
  MacAddress address{0x02, 0x00, 0x5E, 0x00, 0x00, 0x01};
  NDIS_MEDIUM medium = NdisMedium802_3;
  // Answers OID_PNP_CAPABILITIES, so a machine's sleep sets it to D3 instead of halting it.
  bool powerManagement = false;
  std::string name{};  // the adapter's name; empty: the edge makes one up
};

// Whether the NIC answers at once or with NDIS_STATUS_PENDING (and completes later).
enum class Completion { Immediate, Pend };

class TestNic {
 public:
  // Adds the NIC's adapter on the calling thread's machine (loading the miniport there first when
  // needed) and initialises it; the registered protocols bind to it then.
  static std::unique_ptr<TestNic> Add(TestNicSettings settings = {});
  // Removes the adapter (protocols are unbound first).
  ~TestNic();
  TestNic(const TestNic&) = delete;
  TestNic& operator=(const TestNic&) = delete;

  Adapter& adapter();
  const TestNicSettings& settings() const;

  // ---- the wire into the PC ----
  // Indicates `frame` (header `headerSize` bytes) to the bound protocols at DISPATCH_LEVEL when the
  // packet filter lets it through and the NIC is powered; pending transfers complete after the
  // indication. True when it was indicated.
  bool inject(const std::vector<UCHAR>& frame, UINT headerSize = 14);

  // ---- the wire out of the PC: every frame the miniport was sent, in order ----
  std::vector<std::vector<UCHAR>> sent() const;
  std::size_t sentCount() const;
  bool waitSent(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  void clearSent();
  // With `keep` false sent frames are only counted (for long runs).
  void setKeeping(bool keep);

  // ---- behaviour ----
  // Pend: sends are kept (and their frames recorded) until completeHeldSends.
  void setSends(Completion completion);
  std::size_t heldSends() const;
  void completeHeldSends(NDIS_STATUS status = NDIS_STATUS_SUCCESS);
  // Pend: transfers answer NDIS_STATUS_PENDING and complete right after the indication returns.
  void setTransfers(Completion completion);
  // Pend: query and set requests complete on a system thread.
  void setRequests(Completion completion);
  // Pend: protocols' opens and closes of this adapter complete on a system thread.
  void setOpens(Completion completion);
  // The next `count` closes of protocols' opens of this adapter fail.
  void failCloses(int count);
  // The next `count` transfers fail (nothing copied), or copy `bytesShort` fewer bytes than asked.
  void failTransfers(std::size_t count);
  void shortenTransfers(std::size_t count, UINT bytesShort);
  // Indicates `status` and then the status completion.
  void indicateStatus(NDIS_STATUS status);

  // ---- what the PC did to it ----
  ULONG packetFilter() const;
  NDIS_DEVICE_POWER_STATE powerState() const;
  // OIDs of the queries and sets it was asked, in order.
  std::vector<NDIS_OID> queries() const;
  std::vector<NDIS_OID> sets() const;

  // ---- a TAP interface as the wire ----
  // Takes over `descriptor`: frames read from it are injected on a thread of the NIC's own, and
  // frames sent are written to it instead of being kept.
  void attachTap(int descriptor);

  struct State;

 private:
  TestNic() = default;
  std::unique_ptr<State> state_;
  std::shared_ptr<Adapter> adapter_;
};

}  // namespace kernel::ndis
