// FileAccess: the file operations of one view, on this PC (Win32 calls) or on the other PC (Command
// requests). Every operation takes the machine side first: 0 this PC, 1 the other. It lists drives
// and folders (the other PC's folders in batches of 60 entries a request), tests for sub-folders,
// and copies, moves and deletes files and folder trees on one PC or across the cable, asking before
// it replaces a file or deletes a read-only or system file.
//
// What an operation shares with the rest of the program (cancel flag, destination side, Newer mode,
// failed files, the progress dialog) comes in through an OperationContext that the application
// object owns, so two engines may run side by side in one process.
#pragma once

#include <QPointer>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "operation_state.h"
#include "win32/types.h"

class QWidget;

namespace orvex {

class COrvexApp;
class FailedFileList;
class ProgressDialog;

// The number of entries each batch request asks for, and the room of the batch.
constexpr int BatchSize = 60;

// A search of either side: the local handle or the peer's opaque one. kNoSearch when nothing was
// found or the search failed.
using SearchHandle = std::uintptr_t;
constexpr SearchHandle kNoSearch = 0xFFFFFFFF;

struct OperationContext {
  OperationState& state;
  // Where a failed copy adds its source path.
  FailedFileList& failedFiles;
  // The progress dialog of the running operation, when there is one; reports go nowhere otherwise.
  const QPointer<ProgressDialog>* progress = nullptr;
  // The window the prompts belong to.
  QWidget* promptParent = nullptr;
  // The one buffer every multi-file record passes through; without it the engine keeps its own.
  std::vector<BYTE>* transferBuffer = nullptr;
};

// The application's shared state, as an engine of the views sees it.
OperationContext OperationContextOf(COrvexApp& app);

// What became of the files of one item (a file, or a folder and all below it). Every file counts,
// however many the failed-file list has room for.
struct ItemResult {
  std::uint32_t copied = 0;   // arrived whole at the destination (or moved there)
  std::uint32_t skipped = 0;  // left where they were: "No" to an overwrite, or not newer
  std::uint32_t failed = 0;   // could not be copied or moved, or could not even be named safely
  // The walk stopped before the item was done (Cancel, a link error).
  bool stopped = false;

  // Every file of the item reached its destination: only then may a move delete the source.
  bool AllCopied() const { return skipped == 0 && failed == 0 && !stopped; }
};

enum class CopyOutcome {
  Copied,
  Skipped,  // "No", or Newer mode found the source not newer
  Failed,   // listed in the failed files
  Stopped,  // Cancel in the prompt, or a link error before the copy started
};

// Folder and name joined with one backslash, none after a drive root ("C:\").
std::string JoinPath(std::string_view folder, std::string_view name);
// Both paths non-empty and starting with the same character.
bool SameDrive(std::string_view a, std::string_view b);
// The path is non-empty and its drive letter's bit is set in `mask`.
bool DriveInMask(std::string_view path, DWORD mask);
// A name from a listing that may be joined into a path: 1 to 259 characters, none of them a path
// separator, a drive colon, a wildcard or a control byte. The peer's listings are checked with it.
bool UsableEntryName(const char* name, std::size_t room = MAX_PATH);
// The entry is a folder the walks enter: a symbolic link to a folder is not entered.
bool IsWalkedFolder(const WIN32_FIND_DATAA& record);

class FileAccess {
 public:
  explicit FileAccess(OperationContext context);

  // The owner clears these before each delete, drag or paste.
  LONG YesToAllReadOnly = 0;
  LONG YesToAllSystem = 0;
  LONG YesToAllOverwrite = 0;

  // ---- listing ----
  DWORD ListDrives(LONG side, DWORD& linkError);
  UINT QueryDriveType(LONG side, const std::string& rootPath);
  SearchHandle FindFirstEntry(LONG side, const std::string& pattern, WIN32_FIND_DATAA& record, DWORD& linkError);
  BOOL FindNextEntry(LONG side, SearchHandle handle, WIN32_FIND_DATAA& record, DWORD& linkError);
  void ResetBatch();
  BOOL NextBatchEntry(LONG side, SearchHandle handle, WIN32_FIND_DATAA& record, DWORD& linkError);
  BOOL NextBatchEntryWithState(LONG side, SearchHandle handle, WIN32_FIND_DATAA& record, const std::string& folder,
                               BYTE& state, DWORD& linkError);
  void CloseFind(LONG side, SearchHandle handle);
  BOOL HasSubfolder(LONG side, const std::string& folder, DWORD& linkError);
  BOOL Exists(LONG side, const std::string& path, DWORD& linkError);

  int BatchCount() const { return batchCount_; }
  int BatchCursor() const { return batchCursor_; }

  // ---- changing files ----
  // `side` is the source's; the destination is on DestinationSide, at root joined with the
  // relative destination.
  void CopyTree(LONG side, const std::string& source, const std::string& relativeDestination,
                const std::string& destinationRoot, const WIN32_FIND_DATAA& item, ItemResult& result);
  void CreateFolder(const std::string& source, const std::string& destination, DWORD& linkError);
  // `sourceRecord` is the source's find record (its time decides in Newer mode). `error` is the
  // link error, or for a failed copy on this PC the Win32 error.
  CopyOutcome CopyOneFile(LONG side, const std::string& source, const std::string& destination,
                          const WIN32_FIND_DATAA& sourceRecord, DWORD& error);
  // Deletes the source only when every file of the item arrived and nothing stopped the walk.
  ItemResult MoveItem(LONG side, const std::string& source, const std::string& name,
                      const std::string& destinationRoot, const WIN32_FIND_DATAA& item);
  void MoveTree(LONG side, const std::string& source, const std::string& relativeDestination,
                const std::string& destinationRoot, const WIN32_FIND_DATAA& item, ItemResult& result);
  BOOL MoveOne(LONG side, const std::string& source, const std::string& destination, DWORD& linkError);
  void DeleteTree(LONG side, const std::string& path, const std::string& displayPath, const WIN32_FIND_DATAA& item,
                  bool counted);
  // The prompt's link error; 0 also when the file was left at the user's word.
  DWORD DeleteOne(LONG side, const std::string& path, DWORD attributes);
  void RemoveFolder(LONG side, const std::string& path);
  // Adds the size of a file, or of every file below a folder, saturating at 0xFFFFFFFF here.
  void CalcTreeSize(LONG side, const std::string& path, const std::string& secondPath, const WIN32_FIND_DATAA& item,
                    DWORD& total);

  // ---- multi-file transfers (file_access_upload.cpp, file_access_download.cpp) ----
  // The caller opens the transfer, calls these per item while TransferError is 0, and ends it.
  // Upload: sends the item (a folder with everything below it) to `destinationFolder` on the peer.
  void SendItemToRemote(LONG side, const std::string& source, const std::string& itemName,
                        const std::string& destinationFolder, const WIN32_FIND_DATAA& record);
  // 1 when the file was sent or passed over (listed, or left at the user's word), 0 when it failed;
  // `errorStep` says where (1 header, 2 check, 3 data or decision packet, 4 reopen, 5 read/cancel).
  BOOL SendFileToRemote(const std::string& source, const std::string& destination, DWORD& errorStep,
                        const WIN32_FIND_DATAA& record);
  void SendFolderHeader(const std::string& source, const std::string& destination, DWORD& errorStep);
  BOOL SendEndOfList();
  // The decision for a file that exists on the peer (`peerRecord`).
  BYTE ConfirmUploadOverwrite(const std::string& source, const WIN32_FIND_DATAA& sourceRecord,
                              const WIN32_FIND_DATAA& peerRecord);
  // Download: receives the peer's item `source` into `destinationFolder` here.
  void ReceiveItemsFromRemote(const std::string& source, const std::string& itemName,
                              const std::string& destinationFolder);
  // The decision for a file of this PC (`localRecord`) that the peer's file (`peerRecord`) would replace.
  BYTE ConfirmDownloadOverwrite(const std::string& destination, const WIN32_FIND_DATAA& peerRecord,
                                const WIN32_FIND_DATAA& localRecord);
  BOOL SendEndOfRequests();

  // ---- prompts: 1 go on, 0 leave the file ----
  BOOL ConfirmReadOnlyDelete(LONG side, const std::string& path, DWORD& linkError);
  BOOL ConfirmSystemDelete(LONG side, const std::string& path, DWORD& linkError);
  BOOL ConfirmOverwrite(LONG side, const std::string& path, const WIN32_FIND_DATAA& sourceRecord, DWORD& linkError);
  void ClearAttributes(LONG side, const std::string& path, DWORD& linkError);

 private:
  // Runs `visit` for every entry of `folder` but "." and ".."; a name that cannot be joined safely
  // goes to `badName` instead. Stops on a link error (which sets CancelFlag) or when CancelFlag
  // is set. The search is closed on every way out. False when the folder could not be listed for
  // another reason than being empty.
  template <class Visit, class BadName>
  bool WalkFolder(LONG side, const std::string& folder, Visit visit, BadName badName);
  // WalkFolder for a copy or move: a name that cannot be joined, or a folder that cannot be listed,
  // is a failure of the item.
  template <class Visit>
  void WalkItemFolder(LONG side, const std::string& folder, ItemResult& result, Visit visit);

  // SourceIsNewer := whether the destination is missing or older than the source; the comparison
  // is marked as made for `destination`.
  void CompareWithDestination(LONG destinationSide, const WIN32_FIND_DATAA& sourceRecord,
                              const std::string& destination, DWORD& linkError);
  // Asks the Confirm dialog of `kind` about the file of `path`; any other close than a button is
  // Cancel.
  int AskConfirm(UINT kind, const std::string& path);
  // The delete prompts share everything but their question and their yes-to-all flag.
  BOOL ConfirmDelete(UINT kind, LONG& yesToAll, LONG side, const std::string& path, DWORD& linkError);
  // True, with the item marked stopped, once CancelFlag is set.
  bool Stopped(ItemResult& result);
  // A link error stops every walk.
  void StopOnLinkError(ItemResult& result);
  // One more file that failed: counted, and its path listed.
  void FileFailed(const std::string& path, ItemResult& result);
  void Report(const std::string& name, const std::string& source, const std::string& destination, DWORD size,
              bool counted);
  void SetProgressTitle(UINT stringId);
  void AdvanceProgress(DWORD bytes);
  // The transfer buffer, room for the largest upload packet.
  BYTE* TransferBuffer();
  // The overwrite prompt of a transfer. `sourceIsNewer` is the time comparison, made when Newer
  // mode decides; `upload` chooses the decisions of Yes to all and Cancel.
  BYTE ConfirmTransferOverwrite(const std::string& path, bool sourceIsNewer, bool upload);
  // A file of a download: the decision, the data and the file's end. False ends the item.
  bool ReceiveFile(const std::string& path, const WIN32_FIND_DATAA& record, BYTE& decision);
  // Fills the batch from the search; `folder` asks for the folder states too.
  BOOL FetchBatch(LONG side, SearchHandle handle, const std::string* folder, DWORD& linkError);
  BOOL NextFromBatch(LONG side, SearchHandle handle, WIN32_FIND_DATAA& record, const std::string* folder, BYTE* state,
                     DWORD& linkError);

  OperationContext context_;
  OperationState& state_;

  std::vector<BYTE> ownBuffer_;

  int batchCount_ = BatchSize;
  int batchCursor_ = 0;
  WIN32_FIND_DATAA batchRecords_[BatchSize];
  BYTE batchStates_[BatchSize];
};

}  // namespace orvex
