// Binding to adapters and letting go of them, the port each adapter's name keeps, and what NDIS
// tells a binding about its adapter (statuses, resets, power).
#include "router.h"

namespace pathrelay {
namespace {

constexpr NDIS_MEDIUM kMedia[] = {NdisMedium802_3};

ULONG SlotLength(const WCHAR* slot) {
  ULONG length = 0;
  while (length < kAdapterNameChars && slot[length]) ++length;
  return length;
}

// Under BindingsLock: the port of the adapter's name, appending the name when it is new (`appended`);
// false when the name does not fit a slot or the table is full.
bool PortOfName(RouterGlobals* globals, const NDIS_STRING& name, ULONG* port, bool* appended) {
  *appended = false;
  const ULONG chars = name.Length / sizeof(WCHAR);
  if (chars > kAdapterNameChars) return false;
  for (ULONG i = 0; i < globals->AdapterNameCount; ++i) {
    WCHAR* slot = globals->AdapterNames[i];
    const auto bytes = static_cast<USHORT>(SlotLength(slot) * sizeof(WCHAR));
    UNICODE_STRING known{bytes, bytes, slot};
    if (RtlEqualUnicodeString(&known, &name, TRUE)) {
      *port = i;
      return true;
    }
  }
  if (globals->AdapterNameCount == kAdapterNameSlots) return false;
  WCHAR* slot = globals->AdapterNames[globals->AdapterNameCount];
  NdisZeroMemory(slot, sizeof globals->AdapterNames[0]);
  NdisMoveMemory(slot, name.Buffer, name.Length);
  *port = globals->AdapterNameCount++;
  *appended = true;
  return true;
}

// Gives back the slot a bind appended for an adapter it could not open, unless a later name follows.
void ForgetName(RouterGlobals* globals, ULONG port) {
  NdisAcquireSpinLock(&globals->BindingsLock);
  if (port + 1 == globals->AdapterNameCount) {
    --globals->AdapterNameCount;
    NdisZeroMemory(globals->AdapterNames[port], sizeof globals->AdapterNames[port]);
  }
  NdisReleaseSpinLock(&globals->BindingsLock);
}

void Link(RouterBinding* binding) {
  RouterGlobals* globals = binding->Globals;
  NdisAcquireSpinLock(&globals->BindingsLock);
  InsertTailList(&globals->Bindings, &binding->Links);
  ++globals->BindingCount;
  NdisReleaseSpinLock(&globals->BindingsLock);
}

void Unlink(RouterBinding* binding) {
  RouterGlobals* globals = binding->Globals;
  NdisAcquireSpinLock(&globals->BindingsLock);
  RemoveEntryList(&binding->Links);
  --globals->BindingCount;
  NdisReleaseSpinLock(&globals->BindingsLock);
}

// Waits until `done` holds under the binding's SendLock; the counts it reads fall on other threads.
template <class Done>
void WaitUntil(RouterBinding* binding, Done&& done) {
  for (;;) {
    NdisAcquireSpinLock(&binding->SendLock);
    const bool over = done();
    binding->Draining = !over;
    if (!over) NdisResetEvent(&binding->Drained);
    NdisReleaseSpinLock(&binding->SendLock);
    if (over) return;
    NdisWaitEvent(&binding->Drained, 0);
  }
}

NDIS_STATUS CloseAndWait(RouterBinding* binding) {
  NdisResetEvent(&binding->Event);
  NDIS_STATUS status;
  NdisCloseAdapter(&status, binding->BindingHandle);
  if (status == NDIS_STATUS_PENDING) {
    NdisWaitEvent(&binding->Event, 0);
    status = binding->OpenCloseStatus;
  }
  return status;
}

void FreeBinding(RouterBinding* binding) {
  if (binding->InstanceName.Buffer) NdisFreeString(binding->InstanceName);
  if (binding->BufferPool) NdisFreeBufferPool(binding->BufferPool);
  if (binding->PacketPool) NdisFreePacketPool(binding->PacketPool);
  NdisFreeMemory(binding, sizeof(RouterBinding), 0);
}

}  // namespace

void RouterBindAdapter(PNDIS_STATUS status, NDIS_HANDLE bindContext, PNDIS_STRING deviceName, PVOID /*systemSpecific1*/,
                       PVOID /*systemSpecific2*/) {
  RouterBinding* binding = nullptr;
  if (NdisAllocateMemory(reinterpret_cast<PVOID*>(&binding), sizeof(RouterBinding), 0,
                         NdisPhysicalAddressConst(~0u, -1)) != NDIS_STATUS_SUCCESS) {
    *status = NDIS_STATUS_RESOURCES;
    return;
  }
  NdisZeroMemory(binding, sizeof(RouterBinding));
  binding->Globals = *Globals;
  if (deviceName->Length <= kDeviceNameBytes) {
    NdisMoveMemory(binding->DeviceName, deviceName->Buffer, deviceName->Length);
    binding->DeviceNameLength = deviceName->Length;
  }
  NDIS_STATUS result;
  NdisAllocatePacketPool(&result, &binding->PacketPool, kFramePackets, kProtocolAreaSize);
  if (result == NDIS_STATUS_SUCCESS) NdisAllocateBufferPool(&result, &binding->BufferPool, kFrameBuffers);
  if (result != NDIS_STATUS_SUCCESS) {
    FreeBinding(binding);
    *status = NDIS_STATUS_RESOURCES;
    return;
  }
  NdisAllocateSpinLock(&binding->SendLock);
  NdisAllocateSpinLock(&binding->RequestLock);
  NdisAllocateSpinLock(&binding->NoSendLock);
  NdisInitializeEvent(&binding->Event);
  NdisInitializeEvent(&binding->Drained);
  for (int i = 0; i < kRequestRecords; ++i) {
    NdisInitializeEvent(&binding->Requests[i].Done);
    binding->Requests[i].Next = binding->FreeRequests;
    binding->FreeRequests = &binding->Requests[i];
  }
  binding->BindContext = bindContext;

  // The adapter's port: the same name keeps its port across unbind and rebind, so learned stations
  // stay valid. A name without a slot fails the bind; it is never folded into another adapter's port.
  RouterGlobals* globals = binding->Globals;
  bool appended = false;
  NdisAcquireSpinLock(&globals->BindingsLock);
  const bool ported = PortOfName(globals, *deviceName, &binding->PortIndex, &appended);
  NdisReleaseSpinLock(&globals->BindingsLock);
  if (!ported) {
    FreeBinding(binding);
    *status = NDIS_STATUS_RESOURCES;
    return;
  }

  NDIS_STATUS openError;
  UINT medium = 0;
  NdisOpenAdapter(&result, &openError, &binding->BindingHandle, &medium, const_cast<PNDIS_MEDIUM>(kMedia),
                  sizeof kMedia / sizeof kMedia[0], globals->ProtocolHandle, binding, deviceName, 0, nullptr);
  if (result == NDIS_STATUS_PENDING) {
    NdisWaitEvent(&binding->Event, 0);
    result = binding->OpenCloseStatus;
  }
  if (result != NDIS_STATUS_SUCCESS) {
    if (appended) ForgetName(globals, binding->PortIndex);
    FreeBinding(binding);
    *status = result;
    return;
  }
  Link(binding);

  NdisQueryAdapterInstanceName(&binding->InstanceName, binding->BindingHandle);
  ULONG filter = kPromiscuousFilter;
  RouterRequest(binding, NdisRequestSetInformation, OID_GEN_CURRENT_PACKET_FILTER, &filter, sizeof filter);
  RouterRequest(binding, NdisRequestQueryInformation, OID_802_3_CURRENT_ADDRESS, binding->CurrentAddress,
                sizeof binding->CurrentAddress);
  *status = NDIS_STATUS_SUCCESS;
}

void RouterUnbindAdapter(PNDIS_STATUS status, NDIS_HANDLE protocolBindingContext, NDIS_HANDLE /*unbindContext*/) {
  auto* binding = static_cast<RouterBinding*>(protocolBindingContext);
  Unlink(binding);
  SetNoSend(binding, TRUE);
  // Sends chosen for this binding before it left the list end first; the adapter is closed only then.
  WaitUntil(binding, [binding] { return binding->SendsOutstanding == 0; });
  const NDIS_STATUS closed = CloseAndWait(binding);
  if (closed != NDIS_STATUS_SUCCESS) {
    // The binding stays as it was: back in the list, counted, and sent to again.
    Link(binding);
    SetNoSend(binding, FALSE);
    *status = closed;
    return;
  }
  // Frames this binding received may still be on their way out through other bindings.
  WaitUntil(binding, [binding] { return binding->PacketsOut == 0; });
  FreeBinding(binding);
  *status = NDIS_STATUS_SUCCESS;
}

void RouterOpenAdapterComplete(NDIS_HANDLE protocolBindingContext, NDIS_STATUS status, NDIS_STATUS /*openErrorStatus*/) {
  auto* binding = static_cast<RouterBinding*>(protocolBindingContext);
  binding->OpenCloseStatus = status;
  NdisSetEvent(&binding->Event);
}

void RouterCloseAdapterComplete(NDIS_HANDLE protocolBindingContext, NDIS_STATUS status) {
  auto* binding = static_cast<RouterBinding*>(protocolBindingContext);
  binding->OpenCloseStatus = status;
  NdisSetEvent(&binding->Event);
}

void RouterResetComplete(NDIS_HANDLE /*protocolBindingContext*/, NDIS_STATUS /*status*/) {}

void RouterStatus(NDIS_HANDLE protocolBindingContext, NDIS_STATUS generalStatus, PVOID /*statusBuffer*/,
                  UINT /*statusBufferSize*/) {
  auto* binding = static_cast<RouterBinding*>(protocolBindingContext);
  NdisAcquireSpinLock(&binding->NoSendLock);
  binding->LastStatus = generalStatus;
  if (generalStatus == NDIS_STATUS_RESET_START) binding->NoSend = TRUE;
  NdisReleaseSpinLock(&binding->NoSendLock);
}

void RouterStatusComplete(NDIS_HANDLE protocolBindingContext) {
  auto* binding = static_cast<RouterBinding*>(protocolBindingContext);
  NdisAcquireSpinLock(&binding->NoSendLock);
  if (binding->LastStatus == NDIS_STATUS_RESET_END) binding->NoSend = FALSE;
  NdisReleaseSpinLock(&binding->NoSendLock);
}

NDIS_STATUS RouterPnPEvent(NDIS_HANDLE /*protocolBindingContext*/, PNET_PNP_EVENT netPnPEvent) {
  switch (netPnPEvent->NetEvent) {
    case NetEventSetPower: {
      // Refusing every state but D0 makes NDIS unbind the bridge from an adapter going to sleep.
      const bool toD0 = netPnPEvent->Buffer && netPnPEvent->BufferLength >= sizeof(NET_DEVICE_POWER_STATE) &&
                        *static_cast<NET_DEVICE_POWER_STATE*>(netPnPEvent->Buffer) == NetDeviceStateD0;
      return toD0 ? NDIS_STATUS_SUCCESS : NDIS_STATUS_NOT_SUPPORTED;
    }
    case NetEventQueryPower:
    case NetEventQueryRemoveDevice:
    case NetEventCancelRemoveDevice:
    case NetEventReconfigure:
    case NetEventBindList:
    case NetEventBindsComplete:
    case NetEventPnPCapabilities:
      return NDIS_STATUS_SUCCESS;
    default:
      return NDIS_STATUS_NOT_SUPPORTED;
  }
}

}  // namespace pathrelay
