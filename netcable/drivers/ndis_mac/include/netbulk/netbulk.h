// The miniport (NETBULK.SYS, or NORVLAN.SYS in its second build): its exports and image.
#pragma once

#include "nvexport/records.h"

constexpr const char* kMiniportModule = MINIPORT_IMAGE_NAME;

extern "C" {
// Register and Deregister of the pair the miniport publishes (slots 8 and 9 of its table).
void NTAPI NetbulkRegister(CableDevice cable, UsbOperationTable* table);
void NTAPI NetbulkDeregister(CableDevice cable);
}

namespace netbulk {

kernel::DriverImage Image();

}  // namespace netbulk
