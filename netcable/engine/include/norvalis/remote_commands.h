// The fourteen remote commands. A client call on this PC sends the command's code and arguments
// and reads the answer; the peer's receiver thread serves it (RemoteCommandServer::ExecMB).
//
// One exchange: the code as a control record with Value 0, each argument as a StringFrame, then the
// server's ccAnswerReady and each answer value as a StringFrame. Every client exchange runs under
// the conversation floor and CommandMutex, so the two PCs never talk over each other.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "norvalis/FileOperator.h"
#include "norvalis/folder_totals.h"
#include "norvalis/listing_batch.h"
#include "win32/shell_info.h"

namespace norvalis {

class Engine;
class FrameIo;

// Call-site numbers of the fatal reports of remote commands.
enum RemoteCommandSite : int {
  siteClientCommandMutex = 301,
  siteClientSendRecord = 302,
  siteClientSendText = 303,
  siteClientReceiveText = 304,
  siteServerCommandMutex = 311,
  siteServerSendRecord = 312,
  siteServerSendText = 313,
  siteServerReceiveText = 314,
};

// How a client call ended.
enum class CallStatus {
  Answered,  // the peer answered; the value is its answer, read as the call reads it
  LinkLost,  // no peer, or the link went before the answer: the value is the failure answer
  Busy,      // this thread waits for the cable for another conversation: nothing was sent
};

template <class T>
struct Answer {
  T value{};
  CallStatus status = CallStatus::Answered;
  bool linkLost() const { return status == CallStatus::LinkLost; }
};

// What the client sends and expects of ccFileInfo: the original program's record size and flags.
constexpr UINT kShellInfoRecordSize = 352;
constexpr UINT kPaneInfoFlags = SHGFI_SYSICONINDEX | SHGFI_TYPENAME | SHGFI_DISPLAYNAME | SHGFI_ICON | SHGFI_SMALLICON;
// The attribute mask of listings and of the new-folder lookup: read-only, hidden, system, folder,
// archive.
constexpr int kListingMask = 55;
// The code a find call returns when it got no answer.
constexpr int kNoAnswerCode = -1;

// Client calls, made on the user-interface thread (any thread works, one call at a time).
class RemoteCommands {
 public:
  explicit RemoteCommands(Engine& engine) : engine_(engine) {}

  // ccFileInfo: fills the record's icon index, display name and type name (value: always true
  // when answered).
  Answer<bool> RemoteFileInfo(const std::string& path, DWORD attributes, SHFILEINFOA& info,
                              UINT infoSize = kShellInfoRecordSize, UINT flags = kPaneInfoFlags);
  // ccGetDrives: the peer's drive mask (0 without an answer).
  Answer<DWORD> RemoteDrives();
  // ccDriveType (DRIVE_UNKNOWN without an answer).
  Answer<UINT> RemoteDriveType(const std::string& rootPath);
  Answer<bool> RemoteFolderExists(const std::string& path);
  // ccListFolder: searches `pattern` (a folder with "*.*") with `mask`; each batch goes to
  // `onBatch` as it arrives. The value is the number of entries in all.
  Answer<std::size_t> RemoteListFolder(const std::string& pattern, int mask,
                                       const std::function<void(std::vector<ListingEntry>&&)>& onBatch);
  // ccFindFirst: the search's result code (0 = found) and the first entry's size.
  Answer<int> RemoteFindFirst(const std::string& path, int mask, std::int64_t& size);
  Answer<bool> RemoteFileExists(const std::string& path);
  Answer<bool> RemoteCreateFolder(const std::string& path);
  // ccDelete: `sourceList` as TFileOperator takes it (paths each followed by ';').
  Answer<bool> RemoteDelete(const std::string& sourceList);
  Answer<bool> RemoteRename(const std::string& oldPath, const std::string& newPath);
  // ccFindFile: the result code; when 0, `found` holds the entry.
  Answer<int> RemoteFindFile(const std::string& pattern, int mask, ListingEntry& found);
  // ccFolderTotals: the peer makes `folder` its current folder and counts the tree.
  Answer<bool> RemoteFolderTotals(const std::string& folder, FolderTotals& totals);
  // ccDiskSize, ccDiskFree: drive number 0 (the peer's current drive), 1 = A:, ...; -1 for a drive
  // that is not there and without an answer.
  Answer<std::int64_t> RemoteDiskSize(int drive);
  Answer<std::int64_t> RemoteDiskFree(int drive);

 private:
  // Runs one exchange; `readAnswer` reads the answer values after the first ccAnswerReady and
  // returns false when a later wait for the peer ended on a lost link.
  CallStatus Run(std::uint8_t code, const std::vector<std::string>& arguments,
                 const std::function<bool(FrameIo&)>& readAnswer);
  // The peer's next ccAnswerReady; false once this exchange's link is lost.
  bool WaitForAnswer();
  // A command answered "1" or "0"; one answered with a byte count for a drive number.
  Answer<bool> AskYesNo(std::uint8_t code, const std::vector<std::string>& arguments);
  Answer<std::int64_t> AskBytes(std::uint8_t code, int drive);

  Engine& engine_;
};

// The server, on the receiver thread: serves one command of the peer (codes 90-95 and 97-104).
// Deletes and renames run on a copy of `fileOperator`, so no other user of it is disturbed.
class RemoteCommandServer {
 public:
  RemoteCommandServer(Engine& engine, TFileOperator fileOperator = MakeFileOperator1())
      : engine_(engine), fileOperator_(std::move(fileOperator)) {}

  void ExecMB(std::uint8_t code);

 private:
  Engine& engine_;
  const TFileOperator fileOperator_;
};

}  // namespace norvalis
