// FileAccess: moves of files and folder trees, on one drive or across drives and PCs.
#include "file_access.h"
#include "file_access_walk.h"
#include "formkit/messages.h"
#include "remote_commands.h"
#include "win32/windows.h"

namespace orvex {

ItemResult FileAccess::MoveItem(LONG side, const std::string& source, const std::string& name,
                                const std::string& destinationRoot, const WIN32_FIND_DATAA& item) {
  ItemResult result;
  if (state_.DestinationSide == side && SameDrive(source, destinationRoot)) {
    MoveTree(side, source, name, destinationRoot, item, result);
    return result;
  }
  CopyTree(side, source, name, destinationRoot, item, result);
  // A file left behind, refused or failed keeps the whole source: nothing is lost.
  if (!state_.CancelFlag && result.AllCopied()) DeleteTree(side, source, name, item, false);
  return result;
}

void FileAccess::MoveTree(LONG side, const std::string& source, const std::string& relativeDestination,
                          const std::string& destinationRoot, const WIN32_FIND_DATAA& item, ItemResult& result) {
  if (Stopped(result)) return;
  formkit::ProcessWaitingMessages();
  const std::string destination = JoinPath(destinationRoot, relativeDestination);
  DWORD linkError = 0;
  const BOOL exists = Exists(side, destination, linkError);
  if (linkError) return StopOnLinkError(result);

  if (IsWalkedFolder(item) && exists) {
    // Merge into the folder that is there, then drop the source folder if nothing stayed behind.
    WalkItemFolder(side, source, result, [&](const WIN32_FIND_DATAA& entry) {
      MoveTree(side, JoinPath(source, entry.cFileName), JoinPath(relativeDestination, entry.cFileName),
               destinationRoot, entry, result);
    });
    if (!Stopped(result)) RemoveFolder(side, source);
    return;
  }

  if (!exists) {
    // One rename moves the file, or the folder with everything in it.
    Report(relativeDestination, source, destinationRoot, item.nFileSizeLow, false);
    const BOOL moved = MoveOne(side, source, destination, linkError);
    if (linkError)
      StopOnLinkError(result);
    else if (moved)
      ++result.copied;
    else
      FileFailed(source, result);
    return;
  }

  Report(relativeDestination, source, destinationRoot, item.nFileSizeLow, true);
  DWORD error = 0;
  const CopyOutcome outcome = CopyOneFile(side, source, destination, item, error);
  CountOutcome(outcome, result);
  if (outcome == CopyOutcome::Copied && DeleteOne(side, source, item.dwFileAttributes)) state_.CancelFlag = 1;
  if (IsLinkError(error)) state_.CancelFlag = 1;
  Stopped(result);
}

BOOL FileAccess::MoveOne(LONG side, const std::string& source, const std::string& destination, DWORD& linkError) {
  linkError = 0;
  if (side == kLocalSide) return MoveFileA(source.c_str(), destination.c_str());
  return RemoteMoveFile(source, destination, linkError) != 0;
}

}  // namespace orvex
