// Driver entry and unload: the globals, the protocol's registration and the load condition.
#include "router.h"

namespace pathrelay {

// Brings the bridge up and takes it down again. DriverEntry tests the load condition, builds a
// zeroed RouterGlobals, publishes it through this pointer and only then registers the protocol,
// since the handlers work on that shared record. RouterUnload goes the other way: it deregisters
// first, then frees the station blocks and last the record.
kernel::DriverGlobal<RouterGlobals*> Globals{kRouterModule};

namespace {

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING /*registryPath*/) {
  // Tested before anything is allocated, so a refusal has nothing to undo.
  if (!RootNetHasNetbulk()) return STATUS_UNSUCCESSFUL;
  RouterGlobals* globals = nullptr;
  if (NdisAllocateMemory(reinterpret_cast<PVOID*>(&globals), sizeof(RouterGlobals), 0,
                         NdisPhysicalAddressConst(~0u, -1)) != NDIS_STATUS_SUCCESS)
    return STATUS_INSUFFICIENT_RESOURCES;
  // The binding, station block and adapter name counts get their starting 0 from this call.
  NdisZeroMemory(globals, sizeof(RouterGlobals));
  globals->DriverObject = driverObject;
  // Ready before the registration: NDIS may bind the protocol before it returns.
  InitializeListHead(&globals->Bindings);
  NdisAllocateSpinLock(&globals->BindingsLock);
  InitializeListHead(&globals->StationBlocks);
  NdisAllocateSpinLock(&globals->StationLock);
  *Globals = globals;

  NDIS_PROTOCOL_CHARACTERISTICS characteristics;
  NdisZeroMemory(&characteristics, sizeof characteristics);
  characteristics.MajorNdisVersion = 5;
  characteristics.MinorNdisVersion = 0;
  characteristics.Name = NDIS_STRING_CONST("PATHRELAY");
  characteristics.OpenAdapterCompleteHandler = RouterOpenAdapterComplete;
  characteristics.CloseAdapterCompleteHandler = RouterCloseAdapterComplete;
  characteristics.SendCompleteHandler = RouterSendComplete;
  // RouterReceive calls the same routine itself when a transfer does not pend, so both endings
  // share one path.
  characteristics.TransferDataCompleteHandler = ForwardFrame;
  characteristics.ResetCompleteHandler = RouterResetComplete;
  characteristics.RequestCompleteHandler = RouterRequestComplete;
  characteristics.ReceiveHandler = RouterReceive;
  characteristics.ReceiveCompleteHandler = RouterReceiveComplete;
  characteristics.StatusHandler = RouterStatus;
  characteristics.StatusCompleteHandler = RouterStatusComplete;
  characteristics.BindAdapterHandler = RouterBindAdapter;
  characteristics.UnbindAdapterHandler = RouterUnbindAdapter;
  characteristics.PnPEventHandler = RouterPnPEvent;
  NDIS_STATUS status;
  NdisRegisterProtocol(&status, &globals->ProtocolHandle, &characteristics, sizeof characteristics);
  // DriverUnload is not set yet, so the record is withdrawn and freed here.
  if (status != NDIS_STATUS_SUCCESS) {
    *Globals = nullptr;
    NdisFreeMemory(globals, sizeof(RouterGlobals), 0);
    return status;
  }
  driverObject->DriverUnload = RouterUnload;
  return STATUS_SUCCESS;
}

}  // namespace

void RouterUnload(PDRIVER_OBJECT /*driverObject*/) {
  RouterGlobals* globals = *Globals;
  NDIS_STATUS status;
  NdisDeregisterProtocol(&status, globals->ProtocolHandle);
  // After a failed deregistration the record stays, since bindings may still point to it through
  // their Globals field.
  if (status != NDIS_STATUS_SUCCESS) return;
  // Each block is unlinked before it is freed, because the list's links lie inside the blocks.
  while (!IsListEmpty(&globals->StationBlocks))
    NdisFreeMemory(CONTAINING_RECORD(RemoveHeadList(&globals->StationBlocks), StationBlock, Links),
                   sizeof(StationBlock), 0);
  *Globals = nullptr;
  NdisFreeMemory(globals, sizeof(RouterGlobals), 0);
}

kernel::DriverImage Image() { return {kRouterModule, DriverEntry, {}, {}}; }

}  // namespace pathrelay
