// The process-wide state of the operation under way, shared by the views, the transfer engine, the
// dialogs and the link-event handling. User-interface thread only. What the operation records
// (source, target, change code) is in operation_records.h.
#pragma once

#include <string>

#include "win32/types.h"

namespace orvex {

// Machine sides: this PC, and the PC at the other end of the cable.
constexpr LONG kLocalSide = 0;
constexpr LONG kRemoteSide = 1;

struct OperationState {
  // Stops every running walk, copy, move, delete and transfer at its next test.
  LONG CancelFlag = 0;
  // Machine side of the destination of the running copy, move or new folder (0 local, 1 remote).
  LONG DestinationSide = 0;
  // Set by "Newer" in an overwrite prompt: from then on a file is replaced only by a newer one.
  LONG NewerMode = 0;
  // Result of the last time comparison in Newer mode: 1 copies the file.
  LONG SourceIsNewer = 0;
  // The destination that comparison was made for; empty when none was made.
  std::string ComparedDestination;
  LONG SkipCurrentFile = 0;
  LONG SkippedAny = 0;

  // The transfer flags, left by the multi-file transfer engine and the progress dialog for the
  // drop and paste drivers.
  // Set when a multi-file transfer fails; the rest of that transfer is skipped while it is 1.
  LONG TransferError = 0;
  // Set, with CancelFlag, by Cancel in the transfer engine's overwrite prompt.
  LONG PasteStopFlag = 0;
  // Set, with CancelFlag, by the progress dialog's Cancel; a transfer that stops on it leaves the
  // partly written file's side and path.
  LONG UserCancelled = 0;
  LONG PartialFileSide = 0;
  std::string PartialFilePath;
  // Set when sending an uploaded file's data failed, with the destination path of that very file on
  // the peer.
  LONG UploadDataFailed = 0;
  std::string UploadFailedPath;
};

}  // namespace orvex
