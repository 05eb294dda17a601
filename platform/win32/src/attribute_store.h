// Where the attributes Linux has no place for live.
//
// Read-only comes from the owner's write permission, folder and reparse point from the entry's
// type. Hidden, system, archive and temporary are kept in the extended attribute
// "user.norsuite.attrib" (a 4-byte little-endian attribute word). Where the file system refuses
// user extended attributes, and always for symbolic links (Linux allows none on them), they go to
// a side store instead: a text file ".norsuite-attrib" in the entry's folder, one "<hex> <name>"
// line per entry, which listings and lookups never show.
//
// An entry without a record has the default: archive for a file, nothing for a folder. A folder
// whose entries carry records is marked with "user.norsuite.attrib.inside", so a listing of a folder
// without one reads no per-entry attribute at all.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32::detail {

constexpr DWORD kStoredAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;

// True when `link` (a symbolic link) points at a folder; the link is read, never entered.
bool PointsToFolder(const char* link);

// The name of a folder's side store.
std::string_view SideStoreFileName();
// The side store's own files, never shown or reachable as entries.
bool IsReservedName(std::string_view name);

// What an entry without a record has: archive for a file, nothing for a folder.
DWORD DefaultStoredAttributes(bool isDirectory);

// The record of the entry at `host` (`mode` is its lstat mode), if it has one.
std::optional<DWORD> ReadStoredAttributes(const std::filesystem::path& host, mode_t mode);
// Stores `bits` (masked to kStoredAttributes); the default value removes the record. False with
// the Win32 error set when the host refuses.
bool WriteStoredAttributes(const std::filesystem::path& host, mode_t mode, DWORD bits);
// Gives the entry at `host` (lstat mode `mode`) the Windows attributes `attributes`, as
// SetFileAttributesA does: read-only becomes the owner's write permission, for files only (a
// Windows folder's read-only flag does not stop changes inside it, while Linux's would); links get
// no permission change. FALSE with the Win32 error set on failure.
BOOL ApplyAttributes(const std::filesystem::path& host, mode_t mode, DWORD attributes);
// Drops a side-store record after its entry was deleted or moved away.
void ForgetStoredAttributes(const std::filesystem::path& host);

// Removes the side store of `folder` when it is all the folder holds, so the folder can go.
bool RemoveSideStoreIfAlone(const std::filesystem::path& folder);

// The attribute word Windows reports for an entry with lstat mode `mode` and record `stored`.
// `linkToFolder`: the entry is a symbolic link whose target is a folder.
DWORD ComposeAttributes(mode_t mode, std::optional<DWORD> stored, bool linkToFolder);
// The same for one entry, reading what it needs.
DWORD EntryAttributes(const std::filesystem::path& host, mode_t mode);

// Stored bits for a whole listing: the folder's mark and side store are read once.
class FolderAttributes {
 public:
  FolderAttributes(int folderFd, std::filesystem::path folder);
  std::optional<DWORD> of(const char* name, mode_t mode) const;

 private:
  std::filesystem::path folder_;
  bool marked_ = false;
  bool extendedAttributes_ = true;
  std::map<std::string, DWORD, std::less<>> sideStore_;
};

}  // namespace win32::detail
