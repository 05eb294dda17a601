// The form library's file routines over the Win32 layer: searches with an attribute mask, existence
// tests, folders, disk sizes, file dates (DOS date-time in local time) and attributes.
#pragma once

#include <cstdint>
#include <string>

#include "win32/types.h"

namespace formkit {

constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

struct TSearchRec {
  int Time = 0;           // last write, DOS date-time in local time
  std::int64_t Size = 0;  // 64 bits: files of 2 GiB and more keep their size
  int Attr = 0;
  std::string Name;
  int ExcludeAttr = 0;
  HANDLE FindHandle = nullptr;
  WIN32_FIND_DATAA FindData{};
};

// Starts a search for `path` (a name or a pattern). An entry is returned unless it carries a
// hidden, system, volume or folder bit that `attr` lacks. 0 when `f` holds the first entry, else
// the Win32 error (ERROR_FILE_NOT_FOUND, ERROR_NO_MORE_FILES, ...), the search then being closed.
int FindFirst(const std::string& path, int attr, TSearchRec& f);
// The next entry by the same rule: 0, or the Win32 error.
int FindNext(TSearchRec& f);
void FindClose(TSearchRec& f);

// A file (not a folder) is there.
bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& name);
// Makes one folder level.
bool CreateDir(const std::string& name);
// Makes a folder with every missing level above it. Fails, making nothing more, where a level is a
// file or a symbolic link, or the path leaves the drive.
bool ForceDirectories(const std::string& dir);
// The full path of `name`, "." and ".." folded, by the text alone (relative to the machine's current
// folder); empty when the name is no valid path.
std::string ExpandFileName(const std::string& name);

// Bytes of the drive `drive` (0 the current folder's drive, 1 A:, 2 B:, ...) and the bytes free
// there; -1 when the drive is not there.
std::int64_t DiskSize(int drive);
std::int64_t DiskFree(int drive);

// The last-write time of a file as a DOS date-time (date in the high word) in local time; -1 when
// no file has that name.
int FileAge(const std::string& name);
// Sets the last-write time of an open file; 0, or the Win32 error (a value that is no DOS
// date-time changes nothing).
int FileSetDate(HANDLE handle, int age);
// The attribute bits of an entry, or -1; FileSetAttr gives 0 or the Win32 error.
int FileGetAttr(const std::string& name);
int FileSetAttr(const std::string& name, int attr);

}  // namespace formkit
