// Requests through a binding's ten request records: issue, wait when it pends, give the record back.
#include "router.h"

namespace pathrelay {

NDIS_STATUS RouterRequest(RouterBinding* binding, NDIS_REQUEST_TYPE type, NDIS_OID oid, PVOID buffer, UINT length) {
  NdisAcquireSpinLock(&binding->RequestLock);
  RouterRequestRecord* record = binding->FreeRequests;
  if (record) binding->FreeRequests = record->Next;
  NdisReleaseSpinLock(&binding->RequestLock);
  if (!record) return STATUS_INSUFFICIENT_RESOURCES;

  NdisZeroMemory(&record->Request, sizeof record->Request);
  record->Request.RequestType = type;
  auto& data = record->Request.DATA.QUERY_INFORMATION;
  data.Oid = oid;
  data.InformationBuffer = buffer;
  data.InformationBufferLength = length;
  NdisResetEvent(&record->Done);
  NDIS_STATUS status;
  NdisRequest(&status, binding->BindingHandle, &record->Request);
  if (status == NDIS_STATUS_PENDING) {
    NdisWaitEvent(&record->Done, 0);
    status = record->Status;
  }
  // Given back only here, after the wait: the completion must not hand out a record still waited on.
  NdisAcquireSpinLock(&binding->RequestLock);
  record->Next = binding->FreeRequests;
  binding->FreeRequests = record;
  NdisReleaseSpinLock(&binding->RequestLock);
  return status;
}

void RouterRequestComplete(NDIS_HANDLE /*protocolBindingContext*/, PNDIS_REQUEST request, NDIS_STATUS status) {
  RouterRequestRecord* record = CONTAINING_RECORD(request, RouterRequestRecord, Request);
  record->Status = status;
  NdisSetEvent(&record->Done);
}

}  // namespace pathrelay
