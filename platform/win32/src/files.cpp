// CreateFileA and the calls on an open file handle.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>

#include "attribute_store.h"
#include "devices.h"
#include "entry_record.h"
#include "file_object.h"
#include "file_time.h"
#include "host_entry.h"
#include "host_errors.h"
#include "win32/files.h"
#include "win32/transmit_file.h"

using namespace win32::detail;

namespace {

HANDLE FailOpen(DWORD error) {
  SetError(error);
  return INVALID_HANDLE_VALUE;
}

HANDLE FailOpenWithErrno(int hostError) { return FailOpen(ErrorFromErrno(hostError)); }

bool ReadOnly(const struct stat& info) { return !(info.st_mode & S_IWUSR); }

// A file made by CreateFileA takes the hidden, system and temporary bits it asks for, and archive.
bool StoreNewFileAttributes(const HostEntry& entry, mode_t mode, DWORD flagsAndAttributes) {
  const DWORD bits = (flagsAndAttributes & kStoredAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  return WriteStoredAttributes(entry.host, mode, bits);
}

// An existing file that is replaced or truncated is marked as changed (archive), as Windows does.
void MarkChanged(const HostEntry& entry) {
  const DWORD bits = ReadStoredAttributes(entry.host, entry.info.st_mode).value_or(FILE_ATTRIBUTE_ARCHIVE);
  if (!(bits & FILE_ATTRIBUTE_ARCHIVE)) WriteStoredAttributes(entry.host, entry.info.st_mode, bits | FILE_ATTRIBUTE_ARCHIVE);
}

// An existing file opened for reading by its name as written, when it is a plain file there.
HANDLE OpenForReadingAsWritten(const WindowsPath& path, bool canRead) {
  const int fd = OpenPlainFileAsWritten(path, O_RDONLY);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {  // replaced since it was looked at
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = InsertHandle(std::make_shared<FileObject>(fd, canRead, false));
  SetError(ERROR_SUCCESS);
  return handle;
}

std::shared_ptr<FileObject> OpenFile(HANDLE handle) {
  auto file = LookupHandleAs<FileObject>(handle);
  if (!file) SetError(ERROR_INVALID_HANDLE);
  return file;
}

// Reads or writes `count` bytes through `transfer` (a read or write at an offset into the
// caller's buffer). A read stops early at the end of the file, which is still a success.
template <class Step>
BOOL Transfer(HANDLE handle, bool haveBuffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped,
              bool (FileObject::*allowed)() const, Step transfer) {
  if (done) *done = 0;
  auto object = OpenFile(handle);
  if (!object) return FALSE;
  if (overlapped || (!haveBuffer && count)) return Fail(ERROR_INVALID_PARAMETER);
  if (!((*object).*allowed)()) return Fail(ERROR_ACCESS_DENIED);
  DWORD moved = 0;
  while (moved < count) {
    const ssize_t step = transfer(object->fd(), moved, count - moved);
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) {
      if (done) *done = moved;
      return FailWithErrno(errno);
    }
    if (step == 0) break;
    moved += static_cast<DWORD>(step);
  }
  if (done) *done = moved;
  return TRUE;
}

timespec HostTimeOrKeep(const FILETIME* time) {
  // No time, a zero time and all bits set each mean "leave this time as it is".
  if (!time || TicksOf(*time) == 0 || TicksOf(*time) == ~ULONGLONG{0}) return timespec{0, UTIME_OMIT};
  return HostTimeFromFileTime(*time);
}

// A UTF-16 name in UTF-8; nothing for a lone surrogate.
std::optional<std::string> Utf8Name(const char16_t* name) {
  std::string text;
  for (; *name; ++name) {
    char32_t point = *name;
    if (point >= 0xD800 && point <= 0xDBFF && name[1] >= 0xDC00 && name[1] <= 0xDFFF) {
      point = 0x10000 + ((point - 0xD800) << 10) + (name[1] - 0xDC00);
      ++name;
    } else if (point >= 0xD800 && point <= 0xDFFF) {
      return std::nullopt;
    }
    if (point < 0x80) {
      text += static_cast<char>(point);
    } else if (point < 0x800) {
      text += static_cast<char>(0xC0 | point >> 6);
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      text += static_cast<char>(0xE0 | point >> 12);
      text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | point >> 18);
      text += static_cast<char>(0x80 | (point >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return text;
}

}  // namespace

extern "C" {

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
  if (!fileName) return FailOpen(ERROR_INVALID_PARAMETER);
  // Device names ("COM1", "\\.\COM1") belong to the layers that registered them, not to the disk.
  if (auto device = OpenDeviceByName({fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes}))
    return *device;
  if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) return FailOpen(ERROR_INVALID_PARAMETER);
  const bool canRead = desiredAccess & GENERIC_READ;
  const bool canWrite = desiredAccess & GENERIC_WRITE;
  if (creationDisposition == TRUNCATE_EXISTING && !canWrite) return FailOpen(ERROR_INVALID_PARAMETER);
  auto path = ParseWindowsPath(fileName);
  if (!path) return INVALID_HANDLE_VALUE;
  if (creationDisposition == OPEN_EXISTING && !canWrite) {
    if (HANDLE handle = OpenForReadingAsWritten(*path, canRead); handle != INVALID_HANDLE_VALUE) return handle;
  }
  auto entry = Locate(*path);
  if (!entry) return INVALID_HANDLE_VALUE;
  if (!entry->folderFound) return FailOpen(ERROR_PATH_NOT_FOUND);
  // Folders, links (never followed) and whatever else is not a plain file cannot be opened as one.
  if (entry->isRoot || (entry->exists && !entry->isFile())) return FailOpen(ERROR_ACCESS_DENIED);

  int flags = O_CLOEXEC | O_NOFOLLOW | (canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY);
  const bool existed = entry->exists;
  if (existed) {
    if (creationDisposition == CREATE_NEW) return FailOpen(ERROR_FILE_EXISTS);
    const bool replaces = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    // Read-only is enforced here, not left to the host: the owner (or root) could write anyway.
    if ((canWrite || replaces) && ReadOnly(entry->info)) return FailOpen(ERROR_ACCESS_DENIED);
    if (replaces) flags |= O_TRUNC;
  } else {
    if (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING)
      return FailOpen(ERROR_FILE_NOT_FOUND);
    flags |= O_CREAT | O_EXCL;
  }
  // A truncating open without read or write access still needs a writable descriptor.
  if ((flags & O_TRUNC) && (flags & O_ACCMODE) == O_RDONLY) flags = (flags & ~O_ACCMODE) | O_WRONLY;
  const mode_t createMode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  const int fd = open(entry->host.c_str(), flags, createMode);
  if (fd < 0) return errno == EEXIST ? FailOpen(ERROR_FILE_EXISTS) : FailOpenWithErrno(errno);
  // What an exclusive create made is a plain file; what was there already may be anything.
  struct stat opened {};
  const auto readOpened = [&] { return fstat(fd, &opened) == 0; };
  if (existed && (!readOpened() || !S_ISREG(opened.st_mode))) {
    close(fd);
    return FailOpen(ERROR_ACCESS_DENIED);
  }
  // A new file needs no record for the usual attributes unless a stale one could stand in a side
  // store under its name.
  const bool usualAttributes = (flagsAndAttributes & kStoredAttributes & ~FILE_ATTRIBUTE_ARCHIVE) == 0;
  if (!existed && !(usualAttributes && KnownWithoutSideStore(*entry))) {
    if (!readOpened()) {
      close(fd);
      return FailOpenWithErrno(errno);
    }
    StoreNewFileAttributes(*entry, opened.st_mode, flagsAndAttributes);
  } else if (flags & O_TRUNC) {
    MarkChanged(*entry);
  }

  HANDLE handle = InsertHandle(std::make_shared<FileObject>(fd, canRead, canWrite));
  // Windows reports whether an "always" disposition found the file there already.
  const bool always = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
  SetError(always && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE CreateFileW(const char16_t* fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE templateFile) {
  if (!fileName) return FailOpen(ERROR_INVALID_PARAMETER);
  const auto name = Utf8Name(fileName);
  if (!name) return FailOpen(ERROR_INVALID_NAME);
  return CreateFileA(name->c_str(), desiredAccess, shareMode, securityAttributes, creationDisposition,
                     flagsAndAttributes, templateFile);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped) {
  if (auto result = ReadDevice(file, buffer, numberOfBytesToRead, numberOfBytesRead)) return *result;
  auto* bytes = static_cast<char*>(buffer);
  return Transfer(file, bytes != nullptr, numberOfBytesToRead, numberOfBytesRead, overlapped, &FileObject::canRead,
                  [bytes](int fd, DWORD done, DWORD left) { return read(fd, bytes + done, left); });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite, LPDWORD numberOfBytesWritten,
               LPOVERLAPPED overlapped) {
  if (auto result = WriteDevice(file, buffer, numberOfBytesToWrite, numberOfBytesWritten)) return *result;
  const auto* bytes = static_cast<const char*>(buffer);
  return Transfer(file, bytes != nullptr, numberOfBytesToWrite, numberOfBytesWritten, overlapped, &FileObject::canWrite,
                  [bytes](int fd, DWORD done, DWORD left) { return write(fd, bytes + done, left); });
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
  auto object = OpenFile(file);
  if (!object) return INVALID_SET_FILE_POINTER;
  // With a high part the distance is one signed 64-bit number, else the low part alone, signed.
  const std::int64_t distance =
      distanceToMoveHigh ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distanceToMoveHigh)) << 32) |
                                                     static_cast<DWORD>(distanceToMove))
                         : std::int64_t{distanceToMove};
  std::int64_t base = 0;
  if (moveMethod == FILE_CURRENT) {
    base = lseek(object->fd(), 0, SEEK_CUR);
  } else if (moveMethod == FILE_END) {
    struct stat info {};
    base = fstat(object->fd(), &info) == 0 ? info.st_size : -1;
  } else if (moveMethod != FILE_BEGIN) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    FailWithErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if ((distance > 0 && base > std::numeric_limits<std::int64_t>::max() - distance) || base + distance < 0) {
    Fail(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  const std::int64_t target = base + distance;
  // Without a high part the caller can only receive a 32-bit position.
  if (!distanceToMoveHigh && target > std::int64_t{0xFFFFFFFE}) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(object->fd(), target, SEEK_SET) < 0) {
    FailWithErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceToMoveHigh) *distanceToMoveHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
  SetError(ERROR_SUCCESS);  // lets a caller tell a position of 0xFFFFFFFF from a failure
  return static_cast<DWORD>(target & 0xFFFFFFFF);
}

BOOL SetEndOfFile(HANDLE file) {
  auto object = OpenFile(file);
  if (!object) return FALSE;
  if (!object->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  const off_t position = lseek(object->fd(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(object->fd(), position) != 0) return FailWithErrno(errno);
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  auto object = OpenFile(file);
  if (!object) return INVALID_FILE_SIZE;
  struct stat info {};
  if (fstat(object->fd(), &info) != 0) {
    FailWithErrno(errno);
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  SetError(ERROR_SUCCESS);  // a size whose low part is 0xFFFFFFFF is not a failure
  return static_cast<DWORD>(size & 0xFFFFFFFF);
}

BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime) {
  auto object = OpenFile(file);
  if (!object) return FALSE;
  struct statx info {};
  if (!StatEntry(object->fd(), "", info)) return FailWithErrno(errno);
  if (creationTime) *creationTime = CreationTimeOf(info);
  if (lastAccessTime) *lastAccessTime = AccessTimeOf(info);
  if (lastWriteTime) *lastWriteTime = WriteTimeOf(info);
  return TRUE;
}

// The host keeps no settable creation time; a creation time given here is accepted and dropped.
BOOL SetFileTime(HANDLE file, const FILETIME* /*creationTime*/, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) {
  auto object = OpenFile(file);
  if (!object) return FALSE;
  if (!object->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  const timespec times[2] = {HostTimeOrKeep(lastAccessTime), HostTimeOrKeep(lastWriteTime)};
  if (futimens(object->fd(), times) != 0) return FailWithErrno(errno);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto object = OpenFile(file);
  if (!object) return FALSE;
  if (!object->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  if (fsync(object->fd()) != 0) return FailWithErrno(errno);
  return TRUE;
}

}  // extern "C"

// sendfile cannot be told not to raise SIGPIPE when the socket's peer is gone, and that signal ends
// the process: it is held back for this thread while it sends, and one the send raised is taken off.
BOOL win32::TransmitFileBytes(HANDLE file, int socket, DWORD count, DWORD* sent) {
  sigset_t brokenPipe, before;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
  int sendError = 0;
  const BOOL ok = Transfer(file, true, count, sent, nullptr, &FileObject::canRead, [&](int fd, DWORD, DWORD left) {
    const ssize_t step = sendfile(socket, fd, nullptr, left);
    if (step < 0) sendError = errno;
    return step;
  });
  if (sendError == EPIPE) {
    const timespec now{};
    sigtimedwait(&brokenPipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return ok;
}
