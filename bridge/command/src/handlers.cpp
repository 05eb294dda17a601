// The serving side: one handler per request code, each running the Windows call here and
// answering with a success reply or the failure reply. Every field of a request is checked before
// it is used; a request that does not make sense gets a failure reply, never a guess.
#include <algorithm>
#include <cstring>
#include <string>

#include "library.h"
#include "protocol.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace command {
namespace {

using Reply = std::vector<std::uint8_t>;

Reply MakeErrorReply(DWORD error) {
  ByteWriter out;
  out.u32(USBCMD_REPLY_FAILED).u32(error);
  return out.bytes();
}

Reply LastErrorReply() { return MakeErrorReply(GetLastError()); }

ByteWriter SuccessReply() {
  ByteWriter out;
  out.u32(USBCMD_REPLY_OK);
  return out;
}

Reply WordReply(DWORD value) { return SuccessReply().u32(value).bytes(); }

// The payload of one request, read field by field; the first bad field decides the error.
class Payload {
 public:
  explicit Payload(std::span<const std::uint8_t> bytes) : in_(bytes) {}

  DWORD Word() {
    const DWORD value = in_.u32();
    if (!in_.ok()) Fail(ERROR_INVALID_PARAMETER);
    return value;
  }
  // A path or name: NUL-terminated inside the packet, at most 259 characters, and without
  // wildcards unless it is a search pattern.
  std::string Path(bool pattern = false) {
    std::string value = in_.cstring();
    if (!in_.ok()) {
      Fail(ERROR_INVALID_PARAMETER);
    } else if (value.size() > kMaxPathChars) {
      Fail(ERROR_FILENAME_EXCED_RANGE);
    } else if (!pattern && value.find_first_of("*?") != std::string::npos) {
      Fail(ERROR_INVALID_NAME);
    }
    return value;
  }
  WIN32_FIND_DATAA Record() {
    WIN32_FIND_DATAA record = in_.findData();
    if (!in_.ok()) Fail(ERROR_INVALID_PARAMETER);
    record.cFileName[MAX_PATH - 1] = '\0';
    return record;
  }
  // The failure reply for the first bad field, if any.
  bool Bad() const { return error_ != 0; }
  Reply Refusal() const { return MakeErrorReply(error_); }

 private:
  void Fail(DWORD error) {
    if (!error_) error_ = error;
  }
  ByteReader in_;
  DWORD error_ = 0;
};

// A folder and a name joined with one backslash, unless the folder is a drive root ("C:\"); a
// folder that already ends in one gets a second, which Windows reads as one.
std::string Join(const std::string& folder, std::string_view name) {
  const bool root = folder.size() >= 2 && folder.compare(folder.size() - 2, 2, ":\\") == 0;
  return folder + (root ? "" : "\\") + std::string(name);
}

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

bool FolderHasSubfolder(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(Join(folder, "*.*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    found = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDots(entry.cFileName);
  } while (!found && FindNextFileA(search, &entry));
  const DWORD error = GetLastError();
  FindClose(search);
  SetLastError(error);  // the end-of-listing code is what the failure reply carries
  return found;
}

std::uint64_t SizeOf(const WIN32_FIND_DATAA& record) {
  return std::uint64_t(record.nFileSizeHigh) << 32 | record.nFileSizeLow;
}

// Adds up a tree's sizes into a 32-bit total that stops at its top instead of wrapping. Links are
// counted as themselves and never followed.
bool AddTreeSize(const std::string& path, const std::string& path2, const WIN32_FIND_DATAA& item, DWORD& total) {
  const bool folder = (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                      !(item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (!folder) {
    total = DWORD(std::min<std::uint64_t>(std::uint64_t(total) + SizeOf(item), 0xFFFFFFFFu));
    return true;
  }
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(Join(path, "*.*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    if (IsDots(entry.cFileName)) continue;
    AddTreeSize(Join(path, entry.cFileName), Join(path2, entry.cFileName), entry, total);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return true;
}

// The result word of a Windows call that returns BOOL.
Reply BoolReply(BOOL result) { return result ? WordReply(DWORD(result)) : LastErrorReply(); }

Reply HandleGetLogicalDrives(Library&, Payload&) {
  const DWORD drives = GetLogicalDrives();
  return drives ? WordReply(drives) : LastErrorReply();
}

Reply HandleGetDriveType(Library&, Payload& in) {
  const std::string root = in.Path();
  if (in.Bad()) return in.Refusal();
  const UINT type = GetDriveTypeA(root.c_str());
  return type ? WordReply(type) : LastErrorReply();
}

Reply HandleFindFirstFile(Library& library, Payload& in) {
  const std::string pattern = in.Path(true);
  if (in.Bad()) return in.Refusal();
  WIN32_FIND_DATAA record{};
  HANDLE search = FindFirstFileA(pattern.c_str(), &record);
  if (search == INVALID_HANDLE_VALUE) return LastErrorReply();
  const DWORD number = library.finds.Add(search);
  if (number == 0) {
    FindClose(search);
    return MakeErrorReply(ERROR_NO_MORE_SEARCH_HANDLES);
  }
  return SuccessReply().u32(number).findData(record).bytes();
}

Reply HandleFindNextFile(Library& library, Payload& in) {
  const DWORD number = in.Word();
  if (in.Bad()) return in.Refusal();
  HANDLE search = library.finds.Lookup(number);
  if (search == INVALID_HANDLE_VALUE) return MakeErrorReply(ERROR_INVALID_HANDLE);
  WIN32_FIND_DATAA record{};
  if (!FindNextFileA(search, &record)) return LastErrorReply();
  return SuccessReply().findData(record).bytes();
}

Reply HandleFindClose(Library& library, Payload& in) {
  const DWORD number = in.Word();
  if (in.Bad()) return in.Refusal();
  if (!library.finds.Close(number)) return MakeErrorReply(ERROR_INVALID_HANDLE);
  return SuccessReply().bytes();
}

Reply HandleFolderInside(Library&, Payload& in) {
  const std::string folder = in.Path();
  if (in.Bad()) return in.Refusal();
  return FolderHasSubfolder(folder) ? WordReply(1) : LastErrorReply();
}

Reply HandleCreateFolder(Library&, Payload& in) {
  const std::string path = in.Path();
  if (in.Bad()) return in.Refusal();
  return CreateDirectoryA(path.c_str(), nullptr) ? WordReply(1) : LastErrorReply();
}

Reply HandleReadFile(Library& library, Payload& in) {
  const std::string source = in.Path(), destination = in.Path();
  if (in.Bad()) return in.Refusal();
  WIN32_FIND_DATAA record{};
  HANDLE search = FindFirstFileA(source.c_str(), &record);
  if (search == INVALID_HANDLE_VALUE) return LastErrorReply();
  FindClose(search);
  return BoolReply(USB_WriteFile(library.connection, source.c_str(), destination.c_str(), &record, 60000));
}

Reply HandleRemoteToRemote(Library&, Payload& in) {
  const std::string source = in.Path(), destination = in.Path();
  if (in.Bad()) return in.Refusal();
  return BoolReply(CopyFileA(source.c_str(), destination.c_str(), FALSE));
}

Reply HandleDeleteFile(Library&, Payload& in) {
  const std::string path = in.Path();
  if (in.Bad()) return in.Refusal();
  return BoolReply(DeleteFileA(path.c_str()));
}

Reply HandleRemoveDirectory(Library&, Payload& in) {
  const std::string path = in.Path();
  if (in.Bad()) return in.Refusal();
  return BoolReply(RemoveDirectoryA(path.c_str()));
}

Reply HandleCalcTheFileSize(Library&, Payload& in) {
  const std::string path = in.Path(), path2 = in.Path();
  const WIN32_FIND_DATAA item = in.Record();
  DWORD total = in.Word();
  if (in.Bad()) return in.Refusal();
  return AddTreeSize(path, path2, item, total) ? WordReply(total) : LastErrorReply();
}

// Codes 12 and 13: up to n entries, stopping while the room left could not hold the longest
// entry, so no entry taken from the search is ever lost.
Reply PackNextEntries(Library& library, Payload& in, bool withStates) {
  const DWORD number = in.Word();
  const DWORD asked = in.Word();
  const std::string folder = withStates ? in.Path() : std::string();
  if (in.Bad()) return in.Refusal();
  HANDLE search = library.finds.Lookup(number);
  if (search == INVALID_HANDLE_VALUE) return MakeErrorReply(ERROR_INVALID_HANDLE);
  const DWORD n = std::min(asked, kMaxBatch);
  const std::size_t room =
      BatchEntryRoom(withStates ? USBCMD_REQ_FIND_NEXT_N_STATES : USBCMD_REQ_FIND_NEXT_N_FILES, n);
  ByteWriter entries;
  std::vector<std::uint8_t> states;
  DWORD count = 0;
  WIN32_FIND_DATAA record;
  while (count < n && room - entries.size() >= kLargestEntry && FindNextFileA(search, &record)) {
    PutEntry(entries, record);
    if (withStates) {
      const bool folderEntry = record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      states.push_back(folderEntry && FolderHasSubfolder(Join(folder, record.cFileName)) ? 1 : 0);
    }
    ++count;
  }
  return SuccessReply().u32(count).raw(states).raw(entries.bytes()).bytes();
}

Reply HandleFindNextNFiles(Library& library, Payload& in) { return PackNextEntries(library, in, false); }
Reply HandleFindNextNStates(Library& library, Payload& in) { return PackNextEntries(library, in, true); }

Reply HandleBeginSession(Library& library, Payload&) {
  CallBackForRequest(library, USBCMD_EVENT_BEGIN_SESSION, nullptr);
  return SuccessReply().bytes();
}

Reply HandleEndSession(Library& library, Payload&) {
  CallBackForRequest(library, USBCMD_EVENT_END_SESSION, nullptr);
  return SuccessReply().bytes();
}

Reply HandleRefreshDirectory(Library& library, Payload& in) {
  const DWORD changeCode = in.Word();
  const std::string path = in.Path(), name = in.Path();
  if (in.Bad()) return in.Refusal();
  USBCMD_REFRESH_INFO info{&changeCode, path.c_str(), name.c_str()};
  CallBackForRequest(library, USBCMD_EVENT_REFRESH_DIRECTORY, &info);
  return SuccessReply().bytes();
}

Reply HandleSetFileAttributes(Library&, Payload& in) {
  const std::string path = in.Path();
  const DWORD attributes = in.Word();
  if (in.Bad()) return in.Refusal();
  return BoolReply(SetFileAttributesA(path.c_str(), attributes));
}

Reply HandleMoveFile(Library&, Payload& in) {
  const std::string source = in.Path(), destination = in.Path();
  if (in.Bad()) return in.Refusal();
  return BoolReply(MoveFileA(source.c_str(), destination.c_str()));
}

using Handler = Reply (*)(Library&, Payload&);

constexpr Handler CommandTable[] = {
    HandleGetLogicalDrives, HandleGetDriveType,    HandleFindFirstFile,     HandleFindNextFile,
    HandleFindClose,        HandleFolderInside,    HandleCreateFolder,      HandleReadFile,
    HandleRemoteToRemote,   HandleDeleteFile,      HandleRemoveDirectory,   HandleCalcTheFileSize,
    HandleFindNextNFiles,   HandleFindNextNStates, HandleBeginSession,      HandleEndSession,
    HandleRefreshDirectory, HandleSetFileAttributes, HandleMoveFile,
};
static_assert(std::size(CommandTable) == kLastRequestCode + 1);

}  // namespace

std::vector<std::uint8_t> Serve(Library& library, std::span<const std::uint8_t> request) {
  if (request.size() < 4) return MakeErrorReply(ERROR_INVALID_PARAMETER);
  const DWORD code = FirstWord(request);
  if (code > kLastRequestCode) return MakeErrorReply(ERROR_INVALID_FUNCTION);
  Payload payload(request.subspan(4));
  return CommandTable[code](library, payload);
}

}  // namespace command
