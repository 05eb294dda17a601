#include "receiving_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "wire.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace transfer::detail {
namespace {

constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// "C:\dir\name" → "C:\dir\~pd<pid>-<n>.tmp": beside the destination, so the final rename stays on
// one file system. Empty when that would be longer than a path may be.
std::string TemporaryBeside(const std::string& path) {
  static std::atomic<std::uint32_t> counter{0};
  static const unsigned pid = unsigned(::getpid());  // a process keeps its id
  char name[40];
  std::snprintf(name, sizeof name, "~pd%x-%x.tmp", pid, unsigned(++counter));
  const auto slash = path.find_last_of('\\');
  std::string result = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
  return result.size() <= kMaxPathChars ? result : std::string();
}

const FILETIME* TimeOrNull(const FILETIME& time) {
  return time.dwLowDateTime == 0 && time.dwHighDateTime == 0 ? nullptr : &time;
}

}  // namespace

bool ReceivingFile::Fail(DWORD* error) {
  *error = GetLastError();
  if (*error == ERROR_SUCCESS) *error = ERROR_GEN_FAILURE;
  Abort();
  return false;
}

bool ReceivingFile::Begin(const std::string& path, const WIN32_FIND_DATAA& record, std::uint64_t size,
                          DWORD* error) {
  Abort();
  path_ = path;
  record_ = record;
  size_ = size;
  received_ = 0;
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return Fail(error);
  }
  written_ = TemporaryBeside(path);
  if (written_.empty()) {
    // No room for a temporary name: write in place, clearing read-only first.
    written_ = path;
    const DWORD existing = GetFileAttributesA(path.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
      SetFileAttributesA(path.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
    }
  }
  const DWORD disposition = written_ == path ? CREATE_ALWAYS : CREATE_NEW;
  handle_ = CreateFileA(written_.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    handle_ = nullptr;
    written_.clear();
    return Fail(error);
  }
  return true;
}

bool ReceivingFile::Write(std::span<const std::uint8_t> bytes, DWORD* error) {
  if (!handle_ || bytes.size() > remaining()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return Fail(error);
  }
  if (hooks_.WriteFails(path_)) {
    SetLastError(ERROR_DISK_FULL);
    return Fail(error);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(handle_, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return Fail(error);
    done += wrote;
  }
  received_ += bytes.size();
  return true;
}

bool ReceivingFile::Finish(DWORD* error) {
  if (!handle_ || received_ != size_) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return Fail(error);
  }
  if (size_ == 0 && hooks_.WriteFails(path_)) {
    SetLastError(ERROR_DISK_FULL);
    return Fail(error);
  }
  SetFileTime(handle_, TimeOrNull(record_.ftCreationTime), TimeOrNull(record_.ftLastAccessTime),
              TimeOrNull(record_.ftLastWriteTime));
  const BOOL closed = CloseHandle(handle_);
  handle_ = nullptr;
  if (!closed) return Fail(error);
  // A new name takes one rename; only a name already taken is looked at more closely.
  if (written_ != path_ && !MoveFileA(written_.c_str(), path_.c_str())) {
    const DWORD existing = GetFileAttributesA(path_.c_str());
    if (existing == INVALID_FILE_ATTRIBUTES) return Fail(error);
    if (existing & FILE_ATTRIBUTE_DIRECTORY) {
      SetLastError(ERROR_ACCESS_DENIED);
      return Fail(error);
    }
    if (existing & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path_.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
    if (!DeleteFileA(path_.c_str()) || !MoveFileA(written_.c_str(), path_.c_str())) return Fail(error);
  }
  // A temporary file was made new, so it carries archive alone already; only other attributes
  // need another call.
  const bool madeNew = written_ != path_;
  written_.clear();
  const DWORD attributes = record_.dwFileAttributes & kKeptAttributes;
  if (!madeNew || attributes != FILE_ATTRIBUTE_ARCHIVE) {
    SetFileAttributesA(path_.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
  }
  return true;
}

void ReceivingFile::Abort() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
  if (!written_.empty()) DeleteFileA(written_.c_str());
  written_.clear();
}

}  // namespace transfer::detail
