// FileAccess: the shared context, path helpers and progress reports.
#include "file_access.h"

#include <cstring>

#include "dialogs/progress_dialog.h"
#include "failed_files.h"
#include "operation_state.h"
#include "main_frame.h"
#include "orvex_app.h"
#include "orvex_resources.h"
#include "transfer/multifile.h"

namespace orvex {

OperationContext OperationContextOf(COrvexApp& app) {
  // The context refers to members of app, so app must outlive the engines built on it.
  return OperationContext{app, app.FailedFiles, &app.Progress, app.MainFrame(), &app.TransferBuffer};
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder yields a path that starts with a backslash, which is why OnNewFolder tests the
  // folder before it uses the path.
  if (!path.ends_with(":\\")) path += '\\';
  path += name;
  return path;
}

bool SameDrive(std::string_view a, std::string_view b) { return !a.empty() && !b.empty() && a[0] == b[0]; }

bool DriveInMask(std::string_view path, DWORD mask) {
  if (path.empty()) return false;
  // Masking with 31 makes both letter cases meet: C gives 2, and c gives 34, which becomes 2.
  const unsigned bit = static_cast<unsigned>(static_cast<unsigned char>(path[0]) - 'A') & 31;
  return (mask >> bit) & 1;
}

bool UsableEntryName(const char* name, std::size_t room) {
  const std::size_t length = strnlen(name, room);
  // A length equal to room means that no terminator was found within the buffer.
  if (length == 0 || length >= room || length > MAX_PATH - 1) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c)) return false;
  }
  return true;
}

bool IsWalkedFolder(const WIN32_FIND_DATAA& record) {
  // A reparse point can lead outside the tree or back into it, so a walk that entered one could
  // delete files elsewhere or run in circles.
  return (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

FileAccess::FileAccess(OperationContext context) : context_(context), state_(context.state) {
  std::memset(batchRecords_, 0, sizeof batchRecords_);
  std::memset(batchStates_, 0, sizeof batchStates_);
}

bool FileAccess::Stopped(ItemResult& result) {
  if (state_.CancelFlag) result.stopped = true;
  return state_.CancelFlag != 0;
}

// CancelFlag is shared, so the enclosing walks stop as well, and the stopped mark keeps AllCopied
// false, so that a move leaves its source.
void FileAccess::StopOnLinkError(ItemResult& result) {
  state_.CancelFlag = 1;
  result.stopped = true;
}

// The item's own count feeds AllCopied, while the list gathers the failures of the whole
// operation.
void FileAccess::FileFailed(const std::string& path, ItemResult& result) {
  ++result.failed;
  context_.failedFiles.Add(path);
}

void FileAccess::Report(const std::string& name, const std::string& source, const std::string& destination,
                        DWORD size, bool counted) {
  // The start-up clean-up runs without a dialog.
  if (context_.progress && *context_.progress) (*context_.progress)->SetProgressItem(name, source, destination, size, counted);
}

void FileAccess::AdvanceProgress(DWORD bytes) {
  if (context_.progress && *context_.progress) (*context_.progress)->AdvanceProgress(bytes);
}

BYTE* FileAccess::TransferBuffer() {
  std::vector<BYTE>& buffer = context_.transferBuffer ? *context_.transferBuffer : ownBuffer_;
  // The buffer grows once and is not shrunk here, so later calls hand out the same memory, and a
  // second use overwrites the first.
  if (buffer.size() < MULTIFILE_MAX_PACKET) buffer.resize(MULTIFILE_MAX_PACKET);
  return buffer.data();
}

void FileAccess::SetProgressTitle(UINT stringId) {
  if (context_.progress && *context_.progress)
    (*context_.progress)->setWindowTitle(QString::fromStdString(LoadString(stringId)));
}

}  // namespace orvex
