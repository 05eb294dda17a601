// The NDIS edge that drives registered miniports: the adapters of a machine, their initialisation,
// requests, reset and halt, the machine's power transitions, and the binding manager that binds the
// registered protocols to the adapters. A harness or a test plays the part of Plug and Play here, and
// binds its own protocols (kernel/ndis_probe.h) beside the registered ones.
//
// Every call runs the miniport's handler on the calling thread, at PASSIVE_LEVEL, on the adapter's
// machine. Calls on one adapter are serialised; different adapters (also of one miniport) run side by
// side, so a second adapter may initialise while the first halts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/ndis.h"
#include "kernel/ndis_protocol.h"

namespace win32 {
class Machine;
}

namespace kernel::ndis {

struct AdapterSettings {
  std::string service;    // the miniport's service name ("netbulk")
  std::string driverKey;  // registry key of the adapter's parameters; created when missing
  std::vector<NDIS_MEDIUM> media{NdisMedium802_3};
  // The name protocols are given to open it; empty: "\Device\<service><n>", n counting the
  // machine's adapters from 1.
  std::string name{};
  // Its friendly name (NdisQueryAdapterInstanceName); empty: "<service> adapter <n>".
  std::string instanceName{};
};

struct RequestResult {
  NDIS_STATUS status;
  ULONG bytesDone;  // written by a query, read by a set
  ULONG bytesNeeded;
};

// What the miniport told NdisMSetAttributesEx during its last initialisation.
struct MiniportAttributes {
  NDIS_HANDLE context = nullptr;
  UINT checkForHangSeconds = 0;
  ULONG flags = 0;
  NDIS_INTERFACE_TYPE interfaceType = NdisInterfaceInternal;
};

enum class AdapterState { Added, Running, Halted, Removed };

// A protocol bound to an adapter (the upper edge). Every call comes from the miniport's threads at
// DISPATCH_LEVEL, so nothing here may block on kernel objects.
class Protocol {
 public:
  virtual ~Protocol() = default;
  // One frame: its header, the lookahead that follows it and the size of everything past the
  // header. Every bound protocol sees every indication; the adapter filters with the OR of their filters.
  virtual void receive(NDIS_HANDLE binding, NDIS_HANDLE receiveContext, const UCHAR* header, UINT headerSize,
                       const UCHAR* lookahead, UINT lookaheadSize, UINT packetSize) = 0;
  virtual void receiveComplete() {}
  virtual void status(NDIS_STATUS /*status*/, const void* /*buffer*/, UINT /*size*/) {}
  virtual void statusComplete() {}
  // A packet sent through this binding that the miniport answered with NDIS_STATUS_PENDING.
  virtual void sendComplete(PNDIS_PACKET /*packet*/, NDIS_STATUS /*status*/) {}
  // A transfer the miniport answered with NDIS_STATUS_PENDING.
  virtual void transferComplete(PNDIS_PACKET /*packet*/, NDIS_STATUS /*status*/, UINT /*bytesTransferred*/) {}
  // A request of this binding that the miniport answered with NDIS_STATUS_PENDING.
  virtual void requestComplete(NDIS_REQUEST* /*request*/, NDIS_STATUS /*status*/) {}
};

class Adapter {
 public:
  // Adds an adapter of the miniport registered for `settings.service` on the calling thread's
  // machine (not yet initialised); nullptr when no such miniport is registered there.
  static std::shared_ptr<Adapter> Add(AdapterSettings settings);
  ~Adapter();

  // Initialises an added or halted adapter. NDIS_STATUS_ADAPTER_NOT_READY when it is running or removed.
  NDIS_STATUS initialize();
  // Halts a running adapter; nothing otherwise.
  void halt();
  // Halts the adapter when it runs and removes it from the machine.
  void remove();
  // Requests with the caller's buffer. NDIS_STATUS_ADAPTER_NOT_READY unless the adapter runs.
  RequestResult query(NDIS_OID oid, void* buffer, ULONG length);
  RequestResult set(NDIS_OID oid, void* buffer, ULONG length);
  NDIS_STATUS reset(BOOLEAN* addressingReset = nullptr);

  // Bindings stay across halts and initialisations; the filter is set again after each initialisation.
  NDIS_HANDLE bind(std::shared_ptr<Protocol> protocol);
  void unbind(NDIS_HANDLE binding);
  // Records the binding's packet filter and sets the OR of all bindings' filters on the adapter.
  NDIS_STATUS setPacketFilter(NDIS_HANDLE binding, ULONG filter);
  // Hands the packet to the send handler on the calling thread (at most DISPATCH_LEVEL), beside any
  // request. Anything but NDIS_STATUS_PENDING is the packet's final status; a pending packet reaches
  // the binding's sendComplete exactly once, before the halt that ends the adapter returns, or the
  // edge reports a violation. NDIS_STATUS_ADAPTER_NOT_READY unless the adapter runs.
  NDIS_STATUS send(NDIS_HANDLE binding, PNDIS_PACKET packet);
  // Packets handed to the miniport and not completed yet.
  std::size_t pendingSends() const;
  // With `pend` the protocols' opens and closes of this adapter answer NDIS_STATUS_PENDING and
  // complete on a system thread.
  void setOpensPend(bool pend);
  // The next `count` closes of protocols' opens of this adapter fail (NDIS_STATUS_FAILURE), leaving
  // the open as it was.
  void failCloses(int count);

  AdapterState state() const;
  // Settings as added, with the made-up names filled in.
  const AdapterSettings& settings() const;
  // The handle its miniport is given (NdisMSetAttributesEx, indications).
  NDIS_HANDLE handle() const;
  UINT selectedMedium() const;
  std::optional<MiniportAttributes> attributes() const;

  struct Record;
  explicit Adapter(std::shared_ptr<Record> record);

 private:
  std::shared_ptr<Record> record_;
};

// The characteristics registered for `service` on this machine, if any.
std::optional<NDIS_MINIPORT_CHARACTERISTICS> RegisteredMiniport(const std::string& service);

// Machine power transitions for this machine's running adapters, in the order they were added. An
// adapter that fails OID_PNP_CAPABILITIES is halted on suspend and on shutdown (its protocols unbound
// first) and initialised again on resume (and its protocols bound). One that answers it tells its
// protocols NetEventSetPower D3 (a protocol that answers anything but success is unbound) and is sent
// OID_PNP_SET_POWER D3; on resume OID_PNP_SET_POWER D0, then NetEventSetPower D0 to the protocols
// still bound, and the unbound ones are bound again.
void SuspendAdapters();
void ResumeAdapters();
void ShutdownAdapters();

// ---- the binding manager: registered protocols (kernel/ndis_protocol.h) and the adapters ----
// The protocols registered on this machine, by name.
std::vector<std::string> RegisteredProtocols();
// Calls the protocol's BindAdapter for the running adapter unless it has an open on it already;
// true when it has one afterwards.
bool BindProtocol(Adapter& adapter, const std::string& protocol);
// Calls the protocol's UnbindAdapter for its open on the adapter; true when no open is left.
bool UnbindProtocol(Adapter& adapter, const std::string& protocol);
bool ProtocolBound(Adapter& adapter, const std::string& protocol);
// Hands `event` to the protocol's PnP handler for its open on the adapter; its answer, or
// NDIS_STATUS_ADAPTER_NOT_FOUND when the protocol has no open there.
NDIS_STATUS SendPnPEvent(Adapter& adapter, const std::string& protocol, NET_PNP_EVENT& event);

}  // namespace kernel::ndis
