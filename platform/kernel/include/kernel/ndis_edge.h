// The NDIS edge that drives registered miniports: the adapters of a machine, their initialisation,
// requests, reset and halt, and the machine's power transitions. A harness or a test plays the part
// of Plug and Play and of the protocols here.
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

namespace win32 {
class Machine;
}

namespace kernel::ndis {

struct AdapterSettings {
  std::string service;    // the miniport's service name ("netbulk")
  std::string driverKey;  // registry key of the adapter's parameters; created when missing
  std::vector<NDIS_MEDIUM> media{NdisMedium802_3};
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

  AdapterState state() const;
  const AdapterSettings& settings() const;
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
// adapter that fails OID_PNP_CAPABILITIES is halted on suspend and on shutdown and initialised again
// on resume; one that answers it is sent OID_PNP_SET_POWER (D3, then D0 on resume).
void SuspendAdapters();
void ResumeAdapters();
void ShutdownAdapters();

}  // namespace kernel::ndis
