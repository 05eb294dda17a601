// SHGetFileInfoA: names and icon indices from the entry's kind and the drive map; nothing is read
// from the desktop, no icon handle is made and no link is followed.
#include "win32/shell_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "win32/files.h"
#include "win32/paths.h"

namespace {

// Answers a shell query in two stages: Describe turns a path into a display name, type name and
// icon index, and SHGetFileInfoA copies out just the parts its flags ask for. A drive root is
// described from its drive type alone, while other paths must be found in their folder first. Icon
// indices are plain numbers that SystemIconName later maps to icon names, so both sides depend on
// the same numbering.
struct DriveKind {
  const char* typeName;
  int icon;
};

// Expects an upper-case letter: among removable drives 'A' and 'B' count as floppies, so 'A' gives
// "Floppy Disk" and 'E' gives "Removable Disk".
DriveKind KindOfDrive(char letter, UINT type) {
  switch (type) {
    case DRIVE_REMOVABLE:
      return letter <= 'B' ? DriveKind{"Floppy Disk", win32::iconFloppyDrive} : DriveKind{"Removable Disk", win32::iconRemovableDrive};
    case DRIVE_REMOTE: return {"Network Drive", win32::iconNetworkDrive};
    case DRIVE_CDROM: return {"CD Drive", win32::iconCdDrive};
    case DRIVE_RAMDISK: return {"RAM Disk", win32::iconRamDrive};
    default: return {"Local Disk", win32::iconFixedDrive};
  }
}

// Compares exactly, so the caller passes the extension in upper case and without its dot.
bool IsProgramExtension(const std::string& extension) {
  for (const char* program : {"EXE", "COM", "BAT", "CMD"})
    if (extension == program) return true;
  return false;
}

// Copies `text` into a fixed field, cut to fit and always ended.
template <std::size_t N>
void PutText(CHAR (&field)[N], std::string_view text) {
  // One place is held back for the NUL, so a field of 80 characters keeps at most 79 of the text.
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// The icon starts as the document icon, which is why the plain-file branch of Describe sets only a
// type name.
struct Described {
  std::string displayName;
  std::string typeName;
  int icon = win32::iconDocument;
};

bool Describe(std::string_view path, Described& out) {
  const auto normal = win32::NormalizePath(path);
  if (!normal) return false;
  // Roots are handled before the search because a root has no entry in a parent folder for
  // FindFirstFileA to return.
  if (normal->size() == 3) {  // a drive root, "C:\"
    const UINT type = GetDriveTypeA(normal->c_str());
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return false;
    const DriveKind kind = KindOfDrive((*normal)[0], type);
    out.typeName = kind.typeName;
    // For a fixed drive C this builds "Local Disk (C:)".
    out.displayName = out.typeName + " (" + normal->substr(0, 2) + ")";
    out.icon = kind.icon;
    return true;
  }
  // The entry as the folder holds it, for the name's own spelling.
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA(normal->c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  // The first match is already in `found`, so the search handle is closed before any of the later
  // returns.
  FindClose(search);
  const DWORD attributes = found.dwFileAttributes;
  out.displayName = found.cFileName;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    out.typeName = "File Folder";
    out.icon = win32::iconFolder;
    return true;
  }
  // Only the last dot counts: "archive.tar.gz" becomes "GZ File", while a name with no dot or a
  // trailing dot is just "File".
  const std::size_t dot = out.displayName.find_last_of('.');
  const std::string extension = dot == std::string::npos ? std::string() : win32::UpperAscii(out.displayName.substr(dot + 1));
  if (IsProgramExtension(extension)) {
    out.typeName = "Application";
    out.icon = win32::iconApplication;
  } else {
    out.typeName = extension.empty() ? "File" : extension + " File";
  }
  return true;
}

}  // namespace

extern "C" {

DWORD_PTR SHGetFileInfoA(LPCSTR path, DWORD /*fileAttributes*/, SHFILEINFOA* info, UINT infoSize, UINT flags) {
  if (!info || infoSize < sizeof(SHFILEINFOA)) return 0;
  *info = SHFILEINFOA{};
  flags &= kShellInfoFlags;
  const DWORD_PTR imageList = (flags & SHGFI_SMALLICON) ? win32::kSystemSmallImageList : win32::kSystemLargeImageList;
  const std::string_view name = path ? path : "";
  // An empty or null path can still fetch the image list; the icon index then stays 0 from the
  // cleared structure.
  if (name.empty()) return (flags & SHGFI_SYSICONINDEX) ? imageList : 0;
  Described described;
  if (!Describe(name, described)) return 0;
  if (flags & SHGFI_DISPLAYNAME) PutText(info->szDisplayName, described.displayName);
  if (flags & SHGFI_TYPENAME) PutText(info->szTypeName, described.typeName);
  if (flags & (SHGFI_SYSICONINDEX | SHGFI_ICON)) info->iIcon = described.icon;
  // The result doubles as a value: the image list when the icon index was asked for, otherwise 1
  // for success.
  return (flags & SHGFI_SYSICONINDEX) ? imageList : 1;
}

}  // extern "C"

namespace win32 {

// The position in the table is the icon index, so its order must follow the icon constants. An
// index outside the table gives nullptr.
const char* SystemIconName(int index) {
  static constexpr std::array<const char*, kSystemIconCount> kNames = {
      "folder",          "text-x-generic", "application-x-executable", "media-floppy",       "drive-removable-media",
      "drive-harddisk",  "folder-remote",  "drive-optical",            "drive-harddisk-solidstate"};
  return index >= 0 && index < kSystemIconCount ? kNames[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace win32
