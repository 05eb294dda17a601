// Orvex's file engine as a view holds it, without windows: what the Orvex benchmarks drive.
#pragma once

#include "failed_files.h"
#include "file_access.h"
#include "operation_state.h"

namespace bench {

struct OrvexEngine {
  orvex::OperationState state;
  orvex::FailedFileList failed;
  orvex::FileAccess access{orvex::OperationContext{state, failed}};
  // Nothing failed, was cancelled or was left out.
  bool Clean() const { return !state.TransferError && !state.CancelFlag && failed.Count() == 0; }
};

}  // namespace bench
