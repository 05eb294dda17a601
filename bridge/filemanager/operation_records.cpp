/*
 * Packs an operation, its source side and whether two windows took part into one change-code byte.
 */
#include "operation_records.h"

namespace orvex {

void OperationRecords::SetRemoteChange(BYTE operation) {
  if (operation == kChangeNone) {
    ChangeCode = 0;
    return;
  }
  if (SourceSide != 0 && SourceSide != 1) return;
  const int fromRemote = SourceSide == 1 ? kChangeFromRemote : 0;
  const int otherWindow = SourceStamp != TargetStamp ? kChangeOtherWindow : 0;
  // A move from the remote side to another window gives 2 + 0x10 + 0x20 = 0x32.
  ChangeCode = static_cast<BYTE>(operation + fromRemote + otherWindow);
}

}  // namespace orvex
