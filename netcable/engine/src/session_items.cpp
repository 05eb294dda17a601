// The items of a copy session: sending a file or a folder tree, receiving a tree, the checks on
// paths that come from the peer, and the byte totals of a selection.
#include <string_view>

#include "formkit/file_routines.h"
#include "norvalis/copy_sessions.h"
#include "norvalis/engine.h"
#include "norvalis/folder_totals.h"
#include "norvalis/frame_io.h"
#include "norvalis/remote_commands.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/sync.h"

namespace norvalis {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The full path by the text alone; the text itself when it is no valid path (it is then refused
// where it is used).
std::string Expanded(const std::string& path) {
  std::string full = formkit::ExpandFileName(path);
  return full.empty() ? path : full;
}

std::string LastComponent(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

}  // namespace

std::optional<std::string> PeerPath(const std::string& path) {
  if (path.size() < 3 || path.size() > MAX_PATH - 1 || !IsDriveLetter(path[0]) || path[1] != ':' || path[2] != '\\')
    return std::nullopt;
  std::string full = formkit::ExpandFileName(path);
  if (full.empty() || full.size() > MAX_PATH - 1) return std::nullopt;
  return full;
}

bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void CopySessions::SendSingleFile(FrameIo&) {
  exchange_.SendFile(sourcePath_, targetFolder_ + LastComponent(sourcePath_));
}

void CopySessions::SendFolder(FrameIo& io) {
  SendFolderTree(io, sourcePath_ + "\\", targetFolder_ + LastComponent(sourcePath_));
  io.SendText(tkFolderEnd);
}

void CopySessions::SendFolderTree(FrameIo& io, const std::string& folder, const std::string& base) {
  const std::string relative = folder.substr(sourcePath_.size());
  io.SendText(tkFolder);
  io.SendText(Expanded(base + relative));
  formkit::TSearchRec found;
  for (int result = formkit::FindFirst(folder + "*.*", formkit::faAnyFile, found); result == 0;
       result = formkit::FindNext(found)) {
    if (session_.SessionAborted) break;
    engine_.ui().Pump();
    if (found.Name == "." || found.Name == "..") continue;
    // A link is neither followed nor sent: the tree stays on this drive.
    if (found.FindData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    if (found.Attr & formkit::faDirectory) {
      SendFolderTree(io, folder + found.Name + "\\", base);
    } else {
      io.SendText(tkFile);
      exchange_.SendFile(Expanded(folder + found.Name), base + relative + found.Name);
    }
  }
  formkit::FindClose(found);
}

void CopySessions::ReceiveTree(FrameIo& io) {
  for (bool first = true;; first = false) {
    if (!first) Sleep(kTokenPauseMs);
    const std::string token = ReadToken(io);
    if (token == tkFolderEnd) return;
    if (token == tkFolder)
      MakeFolder(ReadPath(io));
    else if (token == tkFile)
      exchange_.ReceiveFile();
    else
      io.ProtocolError(siteSessionProtocol);
  }
}

void CopySessions::MakeFolder(const std::string& path) {
  const auto full = PeerPath(path);
  // A pull's folders go only into the folder the puller named; any other is reported after the
  // session like a file that could not be created.
  if (full && (!session_.PullSession || win32::PathInsideFolder(*full, session_.TargetFolder()))) {
    formkit::ForceDirectories(*full);
    return;
  }
  if (!session_.PullSession) return;
  engine_.Notes.SetNoteFileName(path);
  session_.CreateFailed = true;
}

std::int64_t CopySessions::LocalSelectionBytes(const PaneSelection& selection) {
  if (selection.path == "Drives") return 0;
  std::int64_t total = 0;
  for (const PaneItem& item : selection.items) {
    if (IsLink(item.path)) continue;
    if (item.kind == "dir") {
      // The scan walks whole paths; the current folder is left in the last folder scanned.
      FolderTotals totals;
      SetCurrentDirectoryA(item.path.c_str());
      ScanFolderTotals(item.path, totals);
      total += totals.bytes;
    } else if (item.kind == "file") {
      formkit::TSearchRec found;
      if (formkit::FindFirst(item.path, formkit::faAnyFile, found) != 0) continue;
      total += found.Size;
      formkit::FindClose(found);
    }
  }
  return total;
}

std::int64_t CopySessions::RemoteSelectionBytes(const PaneSelection& selection) {
  if (selection.path == "Drives") return 0;
  std::int64_t total = 0;
  for (const PaneItem& item : selection.items) {
    if (item.kind == "dir") {
      FolderTotals totals;
      const auto answer = remote_.RemoteFolderTotals(item.path, totals);
      if (answer.linkLost()) break;
      if (answer.status == CallStatus::Answered) total += totals.bytes;
    } else if (item.kind == "file") {
      std::int64_t size = 0;
      const auto answer = remote_.RemoteFindFirst(item.path, formkit::faAnyFile, size);
      if (answer.linkLost()) break;
      if (answer.status == CallStatus::Answered && answer.value == 0) total += size;
    }
  }
  return total;
}

}  // namespace norvalis
