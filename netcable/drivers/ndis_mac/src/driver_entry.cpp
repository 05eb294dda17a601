// Driver entry: the driver block and the miniport's registration with NDIS.
#include "hhb_adapter.h"
#include "imports.h"

namespace netbulk {

kernel::DriverGlobal<HHB_MINIPORT_BLOCK> HHBMiniportBlock{kMiniportModule};

namespace {

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
  HHB_MINIPORT_BLOCK& block = *HHBMiniportBlock;
  NdisZeroMemory(&block, sizeof block);
  // The block is made ready before NdisMRegisterMiniport, because NDIS may call the handlers once
  // they are registered.
  KeInitializeMutex(&block.StateMutex, 0);
  // Starts signalled since no halt is running, so a wait before the first halt returns at once.
  KeInitializeEvent(&block.HaltDone, NotificationEvent, TRUE);
  NdisMInitializeWrapper(&block.WrapperHandle, driverObject, registryPath, nullptr);

  NDIS_MINIPORT_CHARACTERISTICS characteristics;
  // Handlers not assigned below stay null, which tells NDIS that the miniport does not supply
  // them.
  NdisZeroMemory(&characteristics, sizeof characteristics);
  characteristics.MajorNdisVersion = 5;
  characteristics.MinorNdisVersion = 0;
  characteristics.HaltHandler = HHBHalt;
  characteristics.InitializeHandler = HHBInitialize;
  characteristics.QueryInformationHandler = HHBQueryInformation;
  characteristics.ResetHandler = HHBReset;
  characteristics.SendHandler = HHBSend;
  characteristics.SetInformationHandler = HHBSetInformation;
  characteristics.TransferDataHandler = HHBTransferData;
  if (NdisMRegisterMiniport(block.WrapperHandle, &characteristics, sizeof characteristics) != NDIS_STATUS_SUCCESS) {
    NdisTerminateWrapper(block.WrapperHandle, nullptr);
    return STATUS_UNSUCCESSFUL;
  }
  return STATUS_SUCCESS;
}

}  // namespace

// DriverEntry is local to this source, so the loader reaches it through this record, along with
// the two routines exported to the USB driver and the imports to bind.
kernel::DriverImage Image() {
  return {kMiniportModule,
          DriverEntry,
          {kernel::Export("NetbulkRegister", NetbulkRegister), kernel::Export("NetbulkDeregister", NetbulkDeregister)},
          {&SetNdisMCallBack, &ResetNdisMCallBack, &GetUsbFuncPtr}};
}

}  // namespace netbulk
