#include "receiving_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "wire.h"
#include "win32/files.h"
#include "win32/sync.h"
#include "win32/unnamed_file.h"

namespace transfer::detail {
namespace {

constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// "C:\dir\name" → "C:\dir\": the folder a file of that path goes in; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "C:\dir\name" → "C:\dir\~pd<pid>-<n>.tmp": beside the destination, so the final rename stays on
// one file system. Empty when that would be longer than a path may be.
std::string TemporaryBeside(const std::string& path) {
  static std::atomic<std::uint32_t> counter{0};
  static const unsigned pid = unsigned(::getpid());  // a process keeps its id
  char name[40];
  std::snprintf(name, sizeof name, "~pd%x-%x.tmp", pid, unsigned(++counter));
  std::string result = FolderOf(path) + name;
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

void SpareFile::MakeBeside(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (handle_ && folder == folder_) return;
  Drop();
  if (folder.empty()) return;
  const DWORD savedError = GetLastError();  // a spare that cannot be made changes nothing
  const HANDLE made = win32::CreateUnnamedFile(folder.c_str());
  SetLastError(savedError);
  if (made == INVALID_HANDLE_VALUE) return;
  folder_ = folder;
  handle_ = made;
}

HANDLE SpareFile::TakeBeside(const std::string& path) {
  if (!handle_ || FolderOf(path) != folder_) return nullptr;
  const HANDLE taken = handle_;
  handle_ = nullptr;
  folder_.clear();
  return taken;
}

void SpareFile::Drop() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
  folder_.clear();
}

bool ReceivingFile::Begin(const std::string& path, const WIN32_FIND_DATAA& record, std::uint64_t size,
                          DWORD* error, SpareFile* spare) {
  Abort();
  path_ = path;
  record_ = record;
  size_ = size;
  received_ = 0;
  fresh_ = true;
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return Fail(error);
  }
  handle_ = spare ? spare->TakeBeside(path) : nullptr;
  if (!handle_) {
    const std::string folder = FolderOf(path);
    const HANDLE made = folder.empty() ? INVALID_HANDLE_VALUE : win32::CreateUnnamedFile(folder.c_str());
    if (made == INVALID_HANDLE_VALUE) {
      if (!folder.empty() && GetLastError() != ERROR_NOT_SUPPORTED) return Fail(error);
      return BeginNamed(error);
    }
    handle_ = made;
  }
  unnamed_ = true;
  return true;
}

// Where unnamed files cannot be made: a temporary file beside the destination, or the destination
// itself when a temporary name would be too long.
bool ReceivingFile::BeginNamed(DWORD* error) {
  written_ = TemporaryBeside(path_);
  if (written_.empty()) {
    // No room for a temporary name: write in place, clearing read-only first.
    written_ = path_;
    fresh_ = false;
    const DWORD existing = GetFileAttributesA(path_.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
      SetFileAttributesA(path_.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
    }
  }
  const DWORD disposition = fresh_ ? CREATE_NEW : CREATE_ALWAYS;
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

bool ReceivingFile::Place() {
  const auto take = [&] {
    return unnamed_ ? win32::NameUnnamedFile(handle_, path_.c_str()) : MoveFileA(written_.c_str(), path_.c_str());
  };
  // A new name takes one call; only a name already taken is looked at more closely.
  if (take()) return true;
  const DWORD why = GetLastError();
  const DWORD existing = GetFileAttributesA(path_.c_str());
  if (existing == INVALID_FILE_ATTRIBUTES) {
    SetLastError(why);
    return false;
  }
  if (existing & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (existing & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path_.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileA(path_.c_str()) && take();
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
  // An unnamed file is named while open (closed first, it would be gone); from then on it is the
  // destination, removed if what follows fails.
  if (unnamed_) {
    if (!Place()) return Fail(error);
    unnamed_ = false;
    written_ = path_;
  }
  const BOOL closed = CloseHandle(handle_);
  handle_ = nullptr;
  if (!closed) return Fail(error);
  if (written_ != path_ && !Place()) return Fail(error);
  written_.clear();
  // A file made new carries archive alone already; only other attributes need another call.
  const DWORD attributes = record_.dwFileAttributes & kKeptAttributes;
  if (!fresh_ || attributes != FILE_ATTRIBUTE_ARCHIVE) {
    SetFileAttributesA(path_.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
  }
  return true;
}

void ReceivingFile::Abort() {
  if (handle_) CloseHandle(handle_);  // an unnamed file goes with its handle
  handle_ = nullptr;
  unnamed_ = false;
  if (!written_.empty()) DeleteFileA(written_.c_str());
  written_.clear();
}

}  // namespace transfer::detail
