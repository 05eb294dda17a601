// FileAccess: the download half of a multi-file transfer. The peer's transport walks the item and
// names where each entry goes; a name is taken only inside the destination folder asked for.
#include <algorithm>
#include <cstring>
#include <new>

#include "dialogs/confirm_dialog.h"
#include "failed_files.h"
#include "file_access.h"
#include "file_access_walk.h"
#include "formkit/messages.h"
#include "peer_paths.h"
#include "transfer_calls.h"
#include "win32/windows.h"

namespace orvex {
namespace {

// The attributes a received file takes from the peer's record.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

const FILETIME* TimeOrNull(const FILETIME& time) {
  return time.dwLowDateTime == 0 && time.dwHighDateTime == 0 ? nullptr : &time;
}

// The local entry of `path`, when there is one.
bool FindLocal(const std::string& path, WIN32_FIND_DATAA& record) {
  const HANDLE search = FindFirstFileA(path.c_str(), &record);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

}  // namespace

void FileAccess::ReceiveItemsFromRemote(const std::string& source, const std::string& itemName,
                                        const std::string& destinationFolder) {
  const auto linkFailed = [&] {
    state_.CancelFlag = 1;
    state_.TransferError = 1;
  };
  if (!SendReadMulFileParameters(MULTIFILE_PARAM_REQUEST, source, itemName, destinationFolder)) return linkFailed();
  BYTE decision = MULTIFILE_WRITE;
  for (;;) {
    auto* header = new (TransferBuffer()) MULTIFILE_HEADER{};
    if (!ReadFileHeader(header)) return linkFailed();
    WIN32_FIND_DATAA record;
    std::memcpy(&record, TransferBuffer() + offsetof(MULTIFILE_HEADER, findData), sizeof record);
    const BYTE kind = header->kind;
    if (kind == MULTIFILE_KIND_FILE && header->flag == MULTIFILE_FLAG_UNREADABLE) {
      context_.failedFiles.Add(RecordPath(record));
      continue;
    }
    if (kind == MULTIFILE_KIND_ABORTED || kind == MULTIFILE_KIND_END) return;
    const auto path = PathBelowFolder(record.cFileName, sizeof record.cFileName, destinationFolder);
    if (!path) {
      // Nothing is made outside the folder asked for. A file is declined while answers are
      // asked for; after "Yes to all" its data is already on the way, so the item ends here.
      context_.failedFiles.Add(RecordPath(record));
      if (kind == MULTIFILE_KIND_FOLDER) continue;
      if (YesToAllOverwrite) return;
      if (!SendCheckResult(MULTIFILE_SKIP)) return linkFailed();
      continue;
    }
    if (kind == MULTIFILE_KIND_FOLDER) {
      const DWORD attributes = GetFileAttributesA(path->c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        CreateDirectoryA(path->c_str(), nullptr);
      continue;
    }
    if (!ReceiveFile(*path, record, decision)) return;
  }
}

bool FileAccess::ReceiveFile(const std::string& path, const WIN32_FIND_DATAA& record, BYTE& decision) {
  WIN32_FIND_DATAA local;
  const bool exists = FindLocal(path, local);
  if (!YesToAllOverwrite) {
    decision = exists ? ConfirmDownloadOverwrite(path, record, local) : MULTIFILE_WRITE;
    if (!SendCheckResult(decision)) {
      state_.CancelFlag = 1;
      state_.TransferError = 1;
      return false;
    }
  }
  if (decision == MULTIFILE_SKIP) return true;
  if (decision != MULTIFILE_WRITE && decision != MULTIFILE_WRITE_ALL) {
    // The peer answers a cancel with one more header, which ends the item.
    ReadFileHeader(new (TransferBuffer()) MULTIFILE_HEADER{});
    return false;
  }
  if (exists && (local.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    context_.failedFiles.Add(path);
    return false;
  }
  Report(path, path, path, 0, true);

  BYTE* buffer = TransferBuffer();
  std::uint64_t remaining = FileSize(record);
  bool failed = false, stopped = false;
  while (remaining > 0) {
    formkit::ProcessWaitingMessages();
    if (state_.CancelFlag && state_.UserCancelled) {
      state_.PartialFileSide = kLocalSide;
      state_.PartialFilePath = path;
      stopped = true;
      break;
    }
    const DWORD n = DWORD(std::min<std::uint64_t>(remaining, MULTIFILE_MAX_BLOCK));
    DWORD received = 0, written = 0;
    // Every block but none is whole: a short one would leave a truncated file that looks complete.
    if (!ReadFileData(buffer, n, &received) || received != n) {
      failed = true;
      break;
    }
    AdvanceProgress(received);
    remaining -= n;
    if (!WriteFile(file, buffer, n, &written, nullptr) || written != n) {
      failed = true;
      break;
    }
  }
  if (failed) {
    context_.failedFiles.Add(path);
    state_.CancelFlag = 1;
    state_.TransferError = 1;
  }
  if (failed || stopped) {
    // A part of a file must not pass for the whole: it goes without the peer's times and attributes.
    CloseHandle(file);
    DeleteFileA(path.c_str());
    return false;
  }
  SetFileTime(file, TimeOrNull(record.ftCreationTime), TimeOrNull(record.ftLastAccessTime),
              TimeOrNull(record.ftLastWriteTime));
  CloseHandle(file);
  const DWORD attributes = record.dwFileAttributes & kKeptAttributes;
  SetFileAttributesA(path.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
  return true;
}

BYTE FileAccess::ConfirmDownloadOverwrite(const std::string& destination, const WIN32_FIND_DATAA& peerRecord,
                                          const WIN32_FIND_DATAA& localRecord) {
  return ConfirmTransferOverwrite(destination, LastWriteTime(peerRecord) > LastWriteTime(localRecord), false);
}

BOOL FileAccess::SendEndOfRequests() {
  SendReadMulFileParameters(MULTIFILE_PARAM_END, " ", " ", " ");
  return TRUE;
}

}  // namespace orvex
