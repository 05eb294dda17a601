// FileAccess: copies of files and folder trees, and the Newer comparison.
#include "command_calls.h"
#include "failed_files.h"
#include "file_access.h"
#include "file_access_walk.h"
#include "formkit/messages.h"
#include "orvex_resources.h"
#include "remote_commands.h"
#include "win32/windows.h"

namespace orvex {

// Copies files and folder trees between the local and the remote side, and decides by last-write
// time whether a source is newer than its destination. CopyTree makes a folder before it walks
// into it, and hands each file to CopyOneFile, which settles the overwrite question before any
// data moves. A comparison leaves its verdict in SourceIsNewer and its path in
// ComparedDestination, so that ConfirmOverwrite can tell whether the verdict belongs to the file
// in hand.
void FileAccess::CompareWithDestination(LONG destinationSide, const WIN32_FIND_DATAA& sourceRecord,
                                        const std::string& destination, DWORD& linkError) {
  // A destination that is not there leaves this 1, so the source counts as newer. The path is
  // cleared before the search so that a return on a link error leaves nothing a later overwrite
  // check could match.
  state_.SourceIsNewer = 1;
  state_.ComparedDestination.clear();
  WIN32_FIND_DATAA found;
  const SearchHandle search = FindFirstEntry(destinationSide, destination, found, linkError);
  if (linkError) return;
  if (search != kNoSearch) {
    CloseFind(destinationSide, search);
    // Equal times do not count as newer: with both files stamped 12:00 this becomes 0, and Newer
    // mode skips the file.
    if (LastWriteTime(found) >= LastWriteTime(sourceRecord)) state_.SourceIsNewer = 0;
  }
  state_.ComparedDestination = destination;
}

// A local folder that cannot be made leaves linkError at 0; the failure shows in the files that
// then cannot be copied into it.
void FileAccess::CreateFolder(const std::string& /*source*/, const std::string& destination, DWORD& linkError) {
  linkError = 0;
  if (state_.DestinationSide == kRemoteSide) {
    // A folder that is there already fails the request without a link error.
    RemoteCreateFolder(destination, linkError);
    return;
  }
  const DWORD attributes = GetFileAttributesA(destination.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  CreateDirectoryA(destination.c_str(), nullptr);
}

// Only relativeDestination grows with the depth, while destinationRoot stays fixed: root D:\out
// with Docs\a.txt gives D:\out\Docs\a.txt.
void FileAccess::CopyTree(LONG side, const std::string& source, const std::string& relativeDestination,
                          const std::string& destinationRoot, const WIN32_FIND_DATAA& item, ItemResult& result) {
  if (Stopped(result)) return;
  formkit::ProcessOneWaitingMessage();
  const std::string destination = JoinPath(destinationRoot, relativeDestination);
  DWORD linkError = 0;

  if (IsWalkedFolder(item)) {
    CreateFolder(source, destination, linkError);
    if (linkError) return StopOnLinkError(result);
    WalkItemFolder(side, source, result, [&](const WIN32_FIND_DATAA& entry) {
      CopyTree(side, JoinPath(source, entry.cFileName), JoinPath(relativeDestination, entry.cFileName),
               destinationRoot, entry, result);
    });
    Stopped(result);
    return;
  }

  if (state_.NewerMode) {
    SetProgressTitle(IDS_SYNCHRONIZING);
    CompareWithDestination(state_.DestinationSide, item, destination, linkError);
    if (linkError) return StopOnLinkError(result);
  }
  Report(relativeDestination, source, destinationRoot, item.nFileSizeLow, true);
  formkit::ProcessOneWaitingMessage();
  DWORD error = 0;
  // These counts also guard the source: MoveItem deletes it after a copy only if
  // result.AllCopied() holds.
  CountOutcome(CopyOneFile(side, source, destination, item, error), result);
  // Only the link stops the walk; a file that could not be copied is listed and the walk goes on.
  if (IsLinkError(error)) state_.CancelFlag = 1;
  Stopped(result);
}

// The outcome and error are read together. Stopped with error 0 is a cancel by the user, Stopped
// with a code is a link failure, and Failed may carry a plain Windows error, which is why CopyTree
// tests IsLinkError.
CopyOutcome FileAccess::CopyOneFile(LONG side, const std::string& source, const std::string& destination,
                                    const WIN32_FIND_DATAA& sourceRecord, DWORD& error) {
  error = 0;
  // A "No" is for the file it was given to only.
  state_.SkipCurrentFile = 0;
  const LONG to = state_.DestinationSide;
  DWORD linkError = 0;
  const BOOL exists = Exists(to, destination, linkError);
  BOOL goOn = !linkError;
  // A yes also clears the destination's attributes, without which CopyFileA would fail on a
  // read-only or hidden file.
  if (goOn && exists) goOn = ConfirmOverwrite(to, destination, sourceRecord, linkError);
  if (!goOn) {
    error = linkError;
    return CopyOutcome::Stopped;
  }
  // The second test matters when Yes to all and Newer mode are both on: ConfirmOverwrite then says
  // yes without looking at the times.
  if (state_.SkipCurrentFile || (exists && state_.NewerMode && !state_.SourceIsNewer)) return CopyOutcome::Skipped;

  const auto failed = [&](DWORD why) {
    error = why;
    context_.failedFiles.Add(source);
    return CopyOutcome::Failed;
  };
  if (side == kRemoteSide && to == kRemoteSide) {
    const DWORD copied = CallCommand("USBCMD_RemoteToRemote", source,
                                     [&] { return USBCMD_RemoteToRemote(source.c_str(), destination.c_str()); });
    if (!copied) return failed(LinkErrorCode());
  } else if (side == kLocalSide && to == kRemoteSide) {
    // The push carries the record as it is now, not as the listing saw it.
    WIN32_FIND_DATAA current;
    // The search describes a link itself, not its target, so the reparse attribute is visible
    // below.
    const HANDLE found = FindFirstFileA(source.c_str(), &current);
    if (found == INVALID_HANDLE_VALUE) return failed(GetLastError());
    FindClose(found);
    // A link is never read through: it cannot be pushed.
    if (current.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
      return failed(ERROR_ACCESS_DENIED);
    if (!RemoteWriteFile(source, destination, &current, linkError)) return failed(linkError);
  } else if (side == kRemoteSide) {
    if (!RemoteReadFile(source, destination, linkError)) return failed(linkError);
  } else if (!CopyFileA(source.c_str(), destination.c_str(), FALSE)) {
    return failed(GetLastError());
  }
  return CopyOutcome::Copied;
}

}  // namespace orvex
