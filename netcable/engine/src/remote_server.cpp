// ExecMB: the peer's remote commands, served on the receiver thread. Every argument is read before
// anything is done, so the stream stays in step; an argument that is not what the command takes
// gets the command's failure answer in the frames the client expects.
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "formkit/file_routines.h"
#include "norvalis/engine.h"
#include "norvalis/file_time_text.h"
#include "norvalis/frame_io.h"
#include "norvalis/remote_commands.h"
#include "norvalis/wire_text.h"
#include "win32/files.h"

namespace norvalis {
namespace {

constexpr CallSites kServerSites{siteServerSendText, siteServerReceiveText, siteServerSendRecord};
// The answer to a bad find request: a non-zero result code.
constexpr int kBadRequestCode = static_cast<int>(ERROR_INVALID_PARAMETER);

using Texts = std::vector<std::string>;

void Reply(FrameIo& io, const Texts& answers) {
  io.SendRecord(ccAnswerReady);
  for (const auto& answer : answers) io.SendText(answer);
}

template <class T>
std::optional<T> NumberIn(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto value = ParseDecimal(*text);
  if (!value || !std::in_range<T>(*value)) return std::nullopt;
  return static_cast<T>(*value);
}

// "X:\..." on a drive this machine has.
bool IsAbsoluteOnMappedDrive(std::string_view path) {
  if (path.size() < 3 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  const char letter = static_cast<char>(path[0] & ~0x20);
  return letter >= 'A' && letter <= 'Z' && (GetLogicalDrives() >> (letter - 'A') & 1u);
}

// The paths of a ';' list (one ';' may end it); nothing when any of them is not an absolute path on
// a mapped drive, so an empty piece can never cut the list short.
std::optional<std::vector<std::string_view>> AbsolutePieces(std::string_view list) {
  if (!list.empty() && list.back() == ';') list.remove_suffix(1);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = list.find(';', start);
    pieces.push_back(list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!IsAbsoluteOnMappedDrive(pieces.back())) return std::nullopt;
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

bool IsSinglePath(const std::optional<std::string>& text) {
  if (!text) return false;
  const auto pieces = AbsolutePieces(*text);
  return pieces && pieces->size() == 1;
}

ListingEntry EntryOf(const formkit::TSearchRec& found) {
  return {found.Name, found.Size, static_cast<std::uint32_t>(found.Attr), FileTimeText(found.FindData.ftLastWriteTime)};
}

void SendBatch(FrameIo& io, const EncodedBatch& batch) {
  io.SendRecord(ccAnswerReady);
  io.SendText(DecimalText(static_cast<std::int64_t>(batch.count)));
  for (const auto& block : batch.blocks) io.SendText(DecimalText(static_cast<std::int64_t>(block.size())));
  for (const auto& block : batch.blocks) io.SendText(block);
}

class Session {
 public:
  Session(FrameIo& io, const TFileOperator& fileOperator) : io_(io), fileOperator_(fileOperator) {}

  void Serve(std::uint8_t code) {
    switch (code) {
      case ccFileInfo: return FileInfo();
      case ccGetDrives: return Reply(io_, {DecimalText(GetLogicalDrives())});
      case ccDriveType: {
        const auto root = io_.ReceiveText();
        return Reply(io_, {DecimalText(root ? GetDriveTypeA(root->c_str()) : DRIVE_UNKNOWN)});
      }
      case ccFolderExists: {
        const auto path = io_.ReceiveText();
        return Reply(io_, {BoolText(path && formkit::DirectoryExists(*path))});
      }
      case ccListFolder: return ListFolder();
      case ccFindFirst: return FindFirst();
      case ccFileExists: {
        const auto path = io_.ReceiveText();
        return Reply(io_, {BoolText(path && formkit::FileExists(*path))});
      }
      case ccCreateFolder: {
        const auto path = io_.ReceiveText();
        return Reply(io_, {BoolText(path && formkit::CreateDir(*path))});
      }
      case ccDelete: return Delete();
      case ccRename: return Rename();
      case ccFindFile: return FindFile();
      case ccFolderTotals: return FolderTotalsOf();
      case ccDiskSize:
      case ccDiskFree: {
        const auto drive = NumberIn<int>(io_.ReceiveText());
        const std::int64_t bytes = !drive ? -1 : code == ccDiskSize ? formkit::DiskSize(*drive) : formkit::DiskFree(*drive);
        return Reply(io_, {DecimalText(bytes)});
      }
      default: return;  // not a command: nothing was read, nothing is answered
    }
  }

 private:
  void FileInfo() {
    const auto path = io_.ReceiveText();
    const auto attributes = NumberIn<DWORD>(io_.ReceiveText());
    // The peer's record size is its own business: it steers nothing here.
    const auto recordSize = NumberIn<UINT>(io_.ReceiveText());
    const auto flags = NumberIn<UINT>(io_.ReceiveText());
    SHFILEINFOA info{};
    DWORD_PTR result = 0;
    if (path && attributes && recordSize && flags)
      result = SHGetFileInfoA(path->c_str(), *attributes, &info, sizeof info, *flags & kShellInfoFlags);
    Reply(io_, {DecimalText(info.iIcon), info.szDisplayName, info.szTypeName, DecimalText(static_cast<std::int64_t>(result))});
  }

  void ListFolder() {
    const auto pattern = io_.ReceiveText();
    const auto mask = NumberIn<int>(io_.ReceiveText());
    formkit::TSearchRec found;
    int result = pattern && mask ? formkit::FindFirst(*pattern, *mask, found) : kBadRequestCode;
    char time[kFileTimeTextRoom];
    WriteBatches(
        [&](BatchWriter& writer) {
          if (result != 0) return false;
          writer.Add(found.Name, found.Size, static_cast<std::uint32_t>(found.Attr),
                     FileTimeText(found.FindData.ftLastWriteTime, time));
          result = formkit::FindNext(found);
          return true;
        },
        [&](const EncodedBatch& batch) { SendBatch(io_, batch); });
    formkit::FindClose(found);
  }

  // Reads a pattern and a mask and takes the first entry a search finds: its result code (the bad
  // request's when an argument is bad) and the entry.
  int FindOnce(formkit::TSearchRec& found) {
    const auto pattern = io_.ReceiveText();
    const auto mask = NumberIn<int>(io_.ReceiveText());
    if (!pattern || !mask) return kBadRequestCode;
    const int result = formkit::FindFirst(*pattern, *mask, found);
    formkit::FindClose(found);
    return result;
  }

  void FindFirst() {
    formkit::TSearchRec found;
    const int result = FindOnce(found);
    Reply(io_, {DecimalText(result == 0 ? found.Size : 0), DecimalText(result)});
  }

  void FindFile() {
    formkit::TSearchRec found;
    const int result = FindOnce(found);
    if (result != 0) return Reply(io_, {DecimalText(result)});
    const ListingEntry entry = EntryOf(found);
    Reply(io_, {"0", entry.name, DecimalText(entry.size), DecimalText(entry.attributes), entry.time});
  }

  void Delete() {
    const auto list = io_.ReceiveText();
    bool deleted = false;
    if (list && AbsolutePieces(*list)) {
      TFileOperator fileOperator = fileOperator_;
      fileOperator.SetSourceFiles(*list);
      fileOperator.SetOperation(foDelete);
      deleted = fileOperator.Execute();
    }
    Reply(io_, {BoolText(deleted)});
  }

  void Rename() {
    const auto oldPath = io_.ReceiveText();
    const auto newPath = io_.ReceiveText();
    bool renamed = false;
    if (IsSinglePath(oldPath) && IsSinglePath(newPath)) {
      TFileOperator fileOperator = fileOperator_;
      fileOperator.SetSourceFiles(*oldPath);
      fileOperator.SetDestinationFiles(*newPath);
      fileOperator.SetOperation(foRename);
      renamed = fileOperator.Execute();
    }
    Reply(io_, {BoolText(renamed)});
  }

  void FolderTotalsOf() {
    const auto folder = io_.ReceiveText();
    FolderTotals totals;
    // The folder becomes the machine's current folder, as the peer may rely on (ccDiskSize with 0);
    // the count itself walks whole paths.
    char current[MAX_PATH] = {};
    if (folder && SetCurrentDirectoryA(folder->c_str()) && GetCurrentDirectoryA(MAX_PATH, current) > 0)
      ScanFolderTotals(current, totals);
    Reply(io_, {DecimalText(totals.files), DecimalText(totals.folders), TotalText(totals.bytes)});
  }

  FrameIo& io_;
  const TFileOperator& fileOperator_;
};

}  // namespace

void RemoteCommandServer::ExecMB(std::uint8_t code) {
  if (!IsRemoteCommand(code)) return;
  MutexHold hold(engine_.sync().CommandMutex, siteServerCommandMutex, engine_.fatal());
  FrameIo io(engine_.link(), engine_.fatal(), kServerSites);
  Session(io, fileOperator_).Serve(code);
}

}  // namespace norvalis
