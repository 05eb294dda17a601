// Machines A and B joined by a fresh cable (the transport tests' TwoPcs), Command bound on A with
// `callback`; their folders go when the run ends.
#pragma once

#include "command/usbcmd.h"
#include "support/drive_tree.h"
#include "support/fuzz_target.h"
#include "transfer_testing/two_pcs.h"

namespace fuzz {

struct CommandOnA {
  explicit CommandOnA(USBCMD_CALLBACK callback) {
    for (const auto& folder : {pcs.pcA().folder(), pcs.pcB().folder(), pcs.cableFolder().parent_path()})
      RemoveAtExit(folder);
    win32::MachineScope scope(pcs.a());
    Check(USBCMD_InitService("PIPEDEV-1", callback), "Command did not bind");
  }
  transfer::testing::TwoPcs pcs;
};

}  // namespace fuzz
