/*
 * Wraps Win32 file, directory and disk calls in functions that report failure by return value: an
 * error code, false, -1 or an empty string, depending on the function. A search runs from
 * FindFirst through FindNext to FindClose and keeps its state in the caller's TSearchRec: the
 * handle, the attributes to leave out and the current match. File times travel as one packed DOS
 * date and time in local time, which FileAge reads and FileSetDate writes back.
 */
#include "formkit/file_routines.h"

#include "win32/files.h"
#include "win32/machine.h"
#include "win32/sync.h"
#include "win32/time.h"

namespace formkit {
namespace {

// Entries with one of these bits are skipped unless the caller asks for that bit. Read-only and
// archive are not among them, so such files are found whatever attr says.
constexpr int kMaskedBits = faHidden | faSysFile | faVolumeID | faDirectory;

bool Wanted(const TSearchRec& f) { return (f.FindData.dwFileAttributes & static_cast<DWORD>(f.ExcludeAttr)) == 0; }

// Packs the date word above the time word: 0x586F and 0x53C0 give 0x586F53C0. Later times thus
// give larger unsigned values, in steps of two seconds. A time the DOS format cannot hold gives
// -1.
int DosDateTimeOf(const FILETIME& time) {
  FILETIME local{};
  WORD date = 0;
  WORD clock = 0;
  if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToDosDateTime(&local, &date, &clock)) return -1;
  return static_cast<int>((static_cast<std::uint32_t>(date) << 16) | clock);
}

void Fill(TSearchRec& f) {
  const WIN32_FIND_DATAA& data = f.FindData;
  f.Time = DosDateTimeOf(data.ftLastWriteTime);
  f.Size = static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
  f.Attr = static_cast<int>(data.dwFileAttributes);
  f.Name = data.cFileName;
}

// Steps on from the current record to the next wanted one; 0 or the Win32 error.
int NextWanted(TSearchRec& f) {
  // The record is tested before the search moves on, so the entry that the caller has just fetched
  // is not lost.
  while (!Wanted(f)) {
    if (!FindNextFileA(f.FindHandle, &f.FindData)) return static_cast<int>(GetLastError());
  }
  Fill(f);
  return 0;
}

std::string RootOf(int drive) {
  // Drive 0 is the current drive, taken from the first two characters of the current directory; 3
  // gives 'A' + 2, so "C:\".
  if (drive == 0) {
    const std::string current = win32::Machine::current().currentDirectory();
    return current.substr(0, 2) + "\\";
  }
  return std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
}

bool Space(int drive, ULARGE_INTEGER& available, ULARGE_INTEGER& total) {
  // Beyond 26 the letter computed by RootOf would run past 'Z'.
  if (drive < 0 || drive > 26) return false;
  ULARGE_INTEGER free{};
  return GetDiskFreeSpaceExA(RootOf(drive).c_str(), &available, &total, &free);
}

}  // namespace

int FindFirst(const std::string& path, int attr, TSearchRec& f) {
  // With attr = faDirectory the mask keeps hidden, system and volume entries out and lets
  // directories in; with 0 all four kinds are out.
  f.ExcludeAttr = ~attr & kMaskedBits;
  f.FindHandle = FindFirstFileA(path.c_str(), &f.FindData);
  if (f.FindHandle == INVALID_HANDLE_VALUE) {
    f.FindHandle = nullptr;
    return static_cast<int>(GetLastError());
  }
  const int result = NextWanted(f);
  // The search handle is released here when no entry is wanted, so a failed FindFirst leaves
  // nothing to close. A FindNext that fails keeps its handle until FindClose.
  if (result != 0) FindClose(f);
  return result;
}

int FindNext(TSearchRec& f) {
  if (!f.FindHandle || !FindNextFileA(f.FindHandle, &f.FindData)) return static_cast<int>(f.FindHandle ? GetLastError() : ERROR_INVALID_HANDLE);
  return NextWanted(f);
}

void FindClose(TSearchRec& f) {
  // The leading :: picks the Win32 function; without it the call would look for this one. Clearing
  // the handle afterwards makes a second close do nothing.
  if (f.FindHandle) ::FindClose(f.FindHandle);
  f.FindHandle = nullptr;
}

// Not by the file's date: a file older than the DOS calendar is still there.
bool FileExists(const std::string& name) {
  WIN32_FIND_DATAA data{};
  const HANDLE search = FindFirstFileA(name.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDir(const std::string& name) { return CreateDirectoryA(name.c_str(), nullptr); }

bool ForceDirectories(const std::string& dir) {
  std::string full = ExpandFileName(dir);
  while (full.size() > 3 && full.back() == '\\') full.pop_back();
  // Also catches the empty string that ExpandFileName returns on failure.
  if (full.size() < 3) return false;
  // Level by level from the root, so no level is ever reached through a link.
  for (std::size_t end = full.find('\\', 3); ; end = full.find('\\', end + 1)) {
    // For "C:\a\b" the levels are "C:\a" and then the whole path, where end is npos. Levels made
    // before a failure stay on disk.
    const std::string level = full.substr(0, end);
    const DWORD attributes = GetFileAttributesA(level.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectoryA(level.c_str(), nullptr)) return false;
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return false;
    }
    if (end == std::string::npos) return true;
  }
}

std::string ExpandFileName(const std::string& name) {
  char buffer[MAX_PATH + 1];
  const DWORD length = GetFullPathNameA(name.c_str(), sizeof buffer, buffer, nullptr);
  // When the buffer is too small the call returns the size it needs, so a length at or above the
  // buffer size means the text was not written.
  if (length == 0 || length >= sizeof buffer) return {};
  return std::string(buffer, length);
}

std::int64_t DiskSize(int drive) {
  ULARGE_INTEGER available{}, total{};
  return Space(drive, available, total) ? static_cast<std::int64_t>(total.QuadPart) : -1;
}

std::int64_t DiskFree(int drive) {
  ULARGE_INTEGER available{}, total{};
  // The space open to the calling user, which a quota can make smaller than the free space of the
  // disk.
  return Space(drive, available, total) ? static_cast<std::int64_t>(available.QuadPart) : -1;
}

int FileAge(const std::string& name) {
  WIN32_FIND_DATAA data{};
  const HANDLE search = FindFirstFileA(name.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return -1;
  ::FindClose(search);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return DosDateTimeOf(data.ftLastWriteTime);
}

// Undoes the packing of DosDateTimeOf, then goes from local time to UTC. The two null arguments
// leave the creation and access times as they are.
int FileSetDate(HANDLE handle, int age) {
  FILETIME local{}, time{};
  const auto bits = static_cast<std::uint32_t>(age);
  if (!DosDateTimeToFileTime(static_cast<WORD>(bits >> 16), static_cast<WORD>(bits & 0xFFFF), &local) ||
      !LocalFileTimeToFileTime(&local, &time) || !SetFileTime(handle, nullptr, nullptr, &time))
    return static_cast<int>(GetLastError());
  return 0;
}

// A failed call comes back as -1, since INVALID_FILE_ATTRIBUTES has all bits set.
int FileGetAttr(const std::string& name) { return static_cast<int>(GetFileAttributesA(name.c_str())); }

int FileSetAttr(const std::string& name, int attr) {
  return SetFileAttributesA(name.c_str(), static_cast<DWORD>(attr)) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace formkit
