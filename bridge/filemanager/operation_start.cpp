/*
 * Resets what the last operation left in the shared state and in the file access. CancelFlag and
 * NewerMode keep their values here.
 */
#include "operation_start.h"

#include "file_access.h"
#include "operation_state.h"

namespace orvex {

void BeginUserOperation(OperationState& state, FileAccess& access) {
  state.TransferError = 0;
  state.PasteStopFlag = 0;
  state.UserCancelled = 0;
  state.PartialFileSide = 0;
  state.PartialFilePath.clear();
  state.UploadDataFailed = 0;
  state.SkippedAny = 0;
  access.YesToAllReadOnly = 0;
  access.YesToAllSystem = 0;
  access.YesToAllOverwrite = 0;
}

}  // namespace orvex
