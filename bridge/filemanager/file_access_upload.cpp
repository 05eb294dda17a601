// FileAccess: the upload half of a multi-file transfer. Local items go to the peer as headers and
// data packets through the one transfer buffer; the peer's transport writes them.
#include <algorithm>
#include <cstring>
#include <new>

#include "dialogs/confirm_dialog.h"
#include "failed_files.h"
#include "file_access.h"
#include "file_access_walk.h"
#include "formkit/messages.h"
#include "orvex_resources.h"
#include "transfer_calls.h"
#include "win32/unique_handle.h"
#include "win32/windows.h"

namespace orvex {
namespace {

// Upload error steps.
constexpr DWORD kHeaderStep = 1, kCheckStep = 2, kPacketStep = 3, kReopenStep = 4, kReadStep = 5;

// A header in the buffer: the record (or zeros) with the destination path as its name.
MULTIFILE_HEADER* PutHeader(BYTE* buffer, BYTE kind, BYTE flag, const WIN32_FIND_DATAA* record,
                            const std::string& destination) {
  auto* header = new (buffer) MULTIFILE_HEADER{};
  header->kind = kind;
  header->flag = flag;
  WIN32_FIND_DATAA named{};
  if (record) {
    named = *record;
    std::memset(named.cFileName, 0, sizeof named.cFileName);
    std::memset(named.cAlternateFileName, 0, sizeof named.cAlternateFileName);
  }
  destination.copy(named.cFileName, sizeof named.cFileName - 1);
  std::memcpy(buffer + offsetof(MULTIFILE_HEADER, findData), &named, sizeof named);
  return header;
}

// A data packet in the buffer whose data bytes are zero: a decision other than write, or the
// cancel of a file part-way.
MULTIFILE_DATA* PutEmptyPacket(BYTE* buffer, BYTE status, std::uint64_t remaining) {
  auto* packet = reinterpret_cast<MULTIFILE_DATA*>(buffer);
  const DWORD n = DWORD(std::min<std::uint64_t>(remaining, MULTIFILE_MAX_DATA));
  const DWORD length = n + MULTIFILE_DATA_HEAD;
  std::memcpy(&packet->length, &length, sizeof length);
  packet->status = status;
  std::memset(packet->data, 0, n);
  return packet;
}

bool FitsPath(const std::string& path) { return !path.empty() && path.size() <= MAX_PATH - 1; }

}  // namespace

void FileAccess::SendItemToRemote(LONG side, const std::string& source, const std::string& itemName,
                                  const std::string& destinationFolder, const WIN32_FIND_DATAA& record) {
  formkit::ProcessOneWaitingMessage();
  DWORD errorStep = 0;
  if (IsWalkedFolder(record)) {
    const std::string destination = JoinPath(destinationFolder, itemName);
    if (!FitsPath(destination)) {
      // Nothing below it could be named on the peer either.
      context_.failedFiles.Add(source);
      return;
    }
    SendFolderHeader(source, destination, errorStep);
    const auto unusable = [&](const WIN32_FIND_DATAA&) { context_.failedFiles.Add(source); };
    const bool listed = WalkFolder(
        side, source,
        [&](const WIN32_FIND_DATAA& entry) {
          SendItemToRemote(side, JoinPath(source, entry.cFileName), JoinPath(itemName, entry.cFileName),
                           destinationFolder, entry);
        },
        unusable);
    if (!listed) context_.failedFiles.Add(source);
    return;
  }
  Report(itemName, source, destinationFolder, 0, true);
  const std::string destination = JoinPath(destinationFolder, itemName);
  if (!SendFileToRemote(source, destination, errorStep, record) || errorStep) {
    state_.CancelFlag = 1;
    if (state_.UserCancelled) {
      state_.PartialFileSide = kRemoteSide;
      state_.PartialFilePath = destination;
    }
  }
}

void FileAccess::SendFolderHeader(const std::string& /*source*/, const std::string& destination, DWORD& errorStep) {
  errorStep = 0;
  // A folder the peer cannot make shows in the files that then cannot be written there.
  SendFileHeader(PutHeader(TransferBuffer(), MULTIFILE_KIND_FOLDER, YesToAllOverwrite ? 0 : MULTIFILE_FLAG_CHECK,
                           nullptr, destination));
}

BOOL FileAccess::SendEndOfList() {
  SendFileHeader(PutHeader(TransferBuffer(), MULTIFILE_KIND_END, 0, nullptr, {}));
  return TRUE;
}

BOOL FileAccess::SendFileToRemote(const std::string& source, const std::string& destination, DWORD& errorStep,
                                  const WIN32_FIND_DATAA& record) {
  errorStep = 0;
  const auto fail = [&](DWORD step) {
    errorStep = step;
    state_.TransferError = 1;
    return FALSE;
  };
  const auto openSource = [&] {
    return win32::UniqueHandle(
        CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  };
  // A file that cannot be read, or whose destination cannot be named, is passed over.
  if (!openSource().valid() || !FitsPath(destination)) {
    context_.failedFiles.Add(source);
    return TRUE;
  }

  BYTE* buffer = TransferBuffer();
  const BYTE flag = YesToAllOverwrite ? 0 : MULTIFILE_FLAG_CHECK;
  if (!SendFileHeader(PutHeader(buffer, MULTIFILE_KIND_FILE, flag, &record, destination))) return fail(kHeaderStep);

  // Only the size the header announced is sent, however the file changes meanwhile.
  std::uint64_t remaining = FileSize(record);
  BYTE decision = MULTIFILE_WRITE;
  if (flag) {
    auto* check = new (buffer) MULTIFILE_CHECK{};
    if (!GetCheckResult(check)) return fail(kCheckStep);
    if (check->exists > 1) {
      context_.failedFiles.Add(source);
      return fail(kCheckStep);
    }
    if (check->exists == 0) {
      state_.SourceIsNewer = 1;
    } else {
      WIN32_FIND_DATAA peerRecord;
      std::memcpy(&peerRecord, buffer + offsetof(MULTIFILE_CHECK, findData), sizeof peerRecord);
      decision = ConfirmUploadOverwrite(source, record, peerRecord);
    }
  }
  if (decision != MULTIFILE_WRITE) {
    if (!SendFileData(PutEmptyPacket(buffer, decision, remaining))) return fail(kPacketStep);
    return TRUE;
  }

  const win32::UniqueHandle file = openSource();
  if (!file.valid()) {
    context_.failedFiles.Add(source);
    return fail(kReopenStep);
  }
  auto* packet = reinterpret_cast<MULTIFILE_DATA*>(buffer);
  do {
    if (state_.CancelFlag && state_.UserCancelled) {
      SendFileData(PutEmptyPacket(buffer, MULTIFILE_CANCEL, remaining));
      errorStep = kReadStep;
      return FALSE;
    }
    formkit::ProcessWaitingMessages();
    const DWORD n = DWORD(std::min<std::uint64_t>(remaining, MULTIFILE_MAX_DATA));
    const DWORD length = n + MULTIFILE_DATA_HEAD;
    std::memcpy(&packet->length, &length, sizeof length);
    packet->status = MULTIFILE_WRITE;
    DWORD got = 0;
    if (!ReadFile(file.get(), packet->data, n, &got, nullptr) || got != n) {
      // The file shrank or cannot be read: the peer drops what it has of it.
      state_.CancelFlag = 1;
      context_.failedFiles.Add(source);
      SendFileData(PutEmptyPacket(buffer, MULTIFILE_CANCEL, remaining));
      return fail(kReadStep);
    }
    if (!SendFileData(packet)) {
      context_.failedFiles.Add(source);
      state_.UploadDataFailed = 1;
      state_.UploadFailedPath = destination;
      return fail(kPacketStep);
    }
    AdvanceProgress(n);
    remaining -= n;
  } while (remaining > 0);
  return TRUE;
}

BYTE FileAccess::ConfirmUploadOverwrite(const std::string& source, const WIN32_FIND_DATAA& sourceRecord,
                                        const WIN32_FIND_DATAA& peerRecord) {
  return ConfirmTransferOverwrite(source, LastWriteTime(sourceRecord) > LastWriteTime(peerRecord), true);
}

BYTE FileAccess::ConfirmTransferOverwrite(const std::string& path, bool sourceIsNewer, bool upload) {
  const auto byTimes = [&] {
    SetProgressTitle(IDS_SYNCHRONIZING);
    state_.SourceIsNewer = sourceIsNewer ? 1 : 0;
    return sourceIsNewer ? ConfirmDialog::kYes : ConfirmDialog::kNo;
  };
  int answer = state_.NewerMode ? byTimes() : AskConfirm(IDS_REPLACE_FILE, path);
  // The dialog's Newer has set Newer mode; this file is the first it decides.
  if (answer == ConfirmDialog::kNewer) answer = byTimes();
  switch (answer) {
    case ConfirmDialog::kYes: return MULTIFILE_WRITE;
    case ConfirmDialog::kYesToAll:
      YesToAllOverwrite = 1;
      return upload ? MULTIFILE_WRITE : MULTIFILE_WRITE_ALL;
    case ConfirmDialog::kNo: state_.SkippedAny = 1; return MULTIFILE_SKIP;
    default:
      state_.CancelFlag = 1;
      if (upload) state_.PasteStopFlag = 1;
      return MULTIFILE_CANCEL;
  }
}

}  // namespace orvex
