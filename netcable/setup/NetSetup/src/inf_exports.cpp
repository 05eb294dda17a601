// The INF file exports: copying an INF into the system, finding and removing the file-transfer
// package, and removing this package's stored OEM INF files.
#include <string>
#include <vector>

#include "cable_names.h"
#include "device_walk.h"
#include "nicsetup/nicsetup.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "winsys/setupapi_inf.h"
#include "winsys/utf16.h"

namespace {

using namespace nicsetup;

constexpr std::size_t kMaxInfNameLength = 31;

// A name that stays inside the INF folder: no folder part, no drive, not "." or "..".
bool PlainInfName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxInfNameLength && name.find_first_of("\\/:") == std::string_view::npos &&
         name != "." && name != "..";
}

// True when the INF opens and the first line of the section names the cable.
bool CableInfSection(const std::string& infPath, const char* section) {
  HINF inf = SetupOpenInfFileA(infPath.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE) return false;
  bool names = false;
  INFCONTEXT line;
  DWORD size = 0;
  if (SetupFindFirstLineA(inf, section, nullptr, &line) && SetupGetLineTextA(&line, nullptr, nullptr, nullptr, nullptr, 0, &size)) {
    std::string text(size, '\0');
    if (SetupGetLineTextA(&line, nullptr, nullptr, nullptr, text.data(), size, nullptr)) names = NamesCable(text.c_str());
  }
  SetupCloseInfFile(inf);
  return names;
}

// The stored OEM INF files ("oem*.inf" in the INF folder), plain files only.
std::vector<std::string> OemInfs() {
  std::vector<std::string> paths;
  const std::string folder = UnderWindows("\\inf");
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\oem*.inf").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return paths;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    paths.push_back(win32::JoinPath(folder, found.cFileName));
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return paths;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FindFileTransferInfs(bool remove) {
  bool present = false;
  const std::string bridge = UnderWindows("\\inf\\bridge.inf");
  if (FileExists(bridge)) {
    if (!remove) return true;
    DeleteFileA(bridge.c_str());
    present = true;
  }
  for (const auto& path : OemInfs()) {
    if (!CableInfSection(path, "HalvernLogic")) continue;
    present = true;
    if (remove) DeleteFileA(path.c_str());
  }
  return present;
}

}  // namespace

extern "C" {

int HrCopyInfOem(LPCSTR sourceFolder, LPCSTR infName) {
  if (!sourceFolder || !infName || !PlainInfName(infName)) return 0;
  const std::string source = win32::JoinPath(sourceFolder, infName);
  const std::string target = UnderWindows("\\inf\\") + infName;
  if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) return 0;
  const std::u16string wide = winsys::Utf8ToUtf16(source);
  return SetupCopyOEMInfW(wide.c_str(), nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr) ? 1 : 0;
}

int HrDetectFileTransfer() { return FindFileTransferInfs(false) ? 1 : 0; }

int HrRemoveFileTransfer() {
  FindFileTransferInfs(true);
  return RemoveCableUsbDevices() ? 1 : 0;
}

int HrDeleteOemInf2k() {
  for (const auto& path : OemInfs()) {
    if (!CableInfSection(path, "Halvern")) continue;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    DeleteFileA(path.c_str());
    const std::string pnf = path.substr(0, path.size() - 3) + "pnf";
    DeleteFileA(pnf.c_str());
  }
  return 1;
}

}  // extern "C"
