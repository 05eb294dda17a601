// FileAccess: deletes of files and folder trees, and the sizes of trees.
#include <algorithm>

#include "command_calls.h"
#include "file_access.h"
#include "file_access_walk.h"
#include "formkit/messages.h"
#include "remote_commands.h"
#include "win32/windows.h"

namespace orvex {

// Deletes files and folder trees and adds up tree sizes, on either side. DeleteTree empties a
// walked folder by calling itself on the entries and removes the folder last, because
// RemoveDirectoryA takes only an empty one. Files pass through DeleteOne, which asks first about
// system and read-only ones. CancelFlag ties the recursion together: once set, further calls
// return at once and the folders above stay.
void FileAccess::DeleteTree(LONG side, const std::string& path, const std::string& displayPath,
                            const WIN32_FIND_DATAA& item, bool counted) {
  if (state_.CancelFlag) return;
  formkit::ProcessWaitingMessages();
  if (IsWalkedFolder(item)) {
    WalkFolder(
        side, path,
        [&](const WIN32_FIND_DATAA& entry) {
          DeleteTree(side, JoinPath(path, entry.cFileName), JoinPath(displayPath, entry.cFileName), entry, counted);
        },
        [](const WIN32_FIND_DATAA&) {});
    // A No to one file does not set CancelFlag, so the removal is still tried; locally it fails on
    // the folder that is not empty.
    if (!state_.CancelFlag) RemoveFolder(side, path);
    return;
  }
  Report(displayPath, path, std::string(), item.nFileSizeLow, counted);
  // DeleteFileA does not remove directory links, so they need the folder call.
  if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A link standing for a folder: the link goes, what it points at stays.
    RemoveFolder(side, path);
    return;
  }
  if (DeleteOne(side, path, item.dwFileAttributes)) state_.CancelFlag = 1;
}

// Nonzero means only that the link failed while attributes were being cleared. A refusal, a cancel
// or a failed delete returns 0.
DWORD FileAccess::DeleteOne(LONG side, const std::string& path, DWORD attributes) {
  DWORD linkError = 0;
  // A file that is both system and read-only gets this one question, and a yes clears both
  // attributes.
  if (attributes & FILE_ATTRIBUTE_SYSTEM) {
    if (!ConfirmSystemDelete(side, path, linkError)) return linkError;
  } else if (attributes & FILE_ATTRIBUTE_READONLY) {
    if (!ConfirmReadOnlyDelete(side, path, linkError)) return linkError;
  }
  if (side == kLocalSide)
    DeleteFileA(path.c_str());
  else
    CallCommand("USBCMD_DeleteFile", path, [&] { return USBCMD_DeleteFile(path.c_str()); });
  return 0;
}

void FileAccess::RemoveFolder(LONG side, const std::string& path) {
  if (side == kLocalSide)
    RemoveDirectoryA(path.c_str());
  else
    CallCommand("USBCMD_RemoveDirectory", path, [&] { return USBCMD_RemoveDirectory(path.c_str()); });
}

// Adds to total without resetting it, so the caller sets the starting value and can sum several
// items.
void FileAccess::CalcTreeSize(LONG side, const std::string& path, const std::string& secondPath,
                              const WIN32_FIND_DATAA& item, DWORD& total) {
  if (side == kRemoteSide) {
    const BOOL added = CallCommand("USBCMD_CalcTheFileSize", path, [&] {
      return USBCMD_CalcTheFileSize(path.c_str(), secondPath.c_str(), &item, &total);
    });
    if (!added && LinkErrorCode()) state_.CancelFlag = 1;
    return;
  }
  // The sum is made in 64 bits and capped: 0xFFFFFFF0 plus 0x20 would otherwise wrap to 0x10.
  if (!IsWalkedFolder(item)) {
    // Past 4 GiB a total only says "at least this much".
    total = static_cast<DWORD>(std::min<std::uint64_t>(std::uint64_t(total) + item.nFileSizeLow, 0xFFFFFFFF));
    return;
  }
  WalkFolder(
      side, path,
      [&](const WIN32_FIND_DATAA& entry) {
        CalcTreeSize(side, JoinPath(path, entry.cFileName), JoinPath(secondPath, entry.cFileName), entry, total);
      },
      [](const WIN32_FIND_DATAA&) {});
}

}  // namespace orvex
