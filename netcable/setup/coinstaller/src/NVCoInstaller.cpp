// NVCOINST: the cable's device co-installer. After the cable's USB device is installed it copies the
// driver package's catalogues and the files its INF lists under "NVCopyINF" into the staging folder;
// at the end of the new-device wizard it starts the detector program from there.
#include <string>
#include <vector>

#include "win32/files.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "winsys/launcher.h"
#include "winsys/setupapi.h"
#include "winsys/setupapi_inf.h"

namespace {

constexpr const char* kStagingTail = "\\temp\\norvalis\\";
constexpr const char* kDetectorTail = "\\temp\\norvalis\\nvdetect.exe";
constexpr const char* kCopyKey = "NVCopyINF";

std::string Lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

std::string WindowsFolder() {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  return windows;
}

// A name that stays in its folder: no folder part, no drive, not "." or "..", not empty.
bool PlainName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

// Copies folder\name over staging\name; a read-only copy already there is made writable first.
void Stage(const std::string& folder, const std::string& name, const std::string& staging) {
  const std::string target = staging + name;
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  CopyFileA(win32::JoinPath(folder, name).c_str(), target.c_str(), FALSE);
}

// The selected driver's INF file and install section; the detail record may be cut short after them.
bool SelectedDriverInf(HDEVINFO set, PSP_DEVINFO_DATA device, std::string& inf, std::string& section) {
  SP_DRVINFO_DATA_A driver{};
  driver.cbSize = sizeof driver;
  if (!SetupDiGetSelectedDriverA(set, device, &driver)) return false;
  std::vector<char> buffer(sizeof(SP_DRVINFO_DETAIL_DATA_A) + 512);
  auto* detail = reinterpret_cast<PSP_DRVINFO_DETAIL_DATA_A>(buffer.data());
  detail->cbSize = sizeof(SP_DRVINFO_DETAIL_DATA_A);
  DWORD required = 0;
  if (!SetupDiGetDriverInfoDetailA(set, device, &driver, detail, static_cast<DWORD>(buffer.size()), &required) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return false;
  detail->InfFileName[sizeof detail->InfFileName - 1] = '\0';
  detail->SectionName[sizeof detail->SectionName - 1] = '\0';
  inf = detail->InfFileName;
  section = detail->SectionName;
  return !inf.empty() && !section.empty();
}

void StagePackage(HDEVINFO set, PSP_DEVINFO_DATA device) {
  std::string infName, section;
  if (!SelectedDriverInf(set, device, infName, section)) return;
  HINF inf = SetupOpenInfFileA(infName.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE) return;
  char fullPath[MAX_PATH + 1] = {};
  const DWORD length = GetFullPathNameA(infName.c_str(), sizeof fullPath, fullPath, nullptr);
  const std::string path = length > 0 && length < sizeof fullPath ? fullPath : "";
  const std::string folder = path.substr(0, path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\'));
  const std::string windows = WindowsFolder();
  // An installation from the system's INF folder (a reinstallation) has nothing to stage.
  if (folder.empty() || Lower(folder) == Lower(windows + "\\inf")) {
    SetupCloseInfFile(inf);
    return;
  }
  const std::string staging = windows + kStagingTail;

  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(win32::JoinPath(folder, "*.cat").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      Stage(folder, found.cFileName, staging);
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }

  char actual[256] = {};
  INFCONTEXT line;
  if (SetupDiGetActualSectionToInstallA(inf, section.c_str(), actual, sizeof actual, nullptr, nullptr)) {
    for (BOOL more = SetupFindFirstLineA(inf, actual, kCopyKey, &line); more;
         more = SetupFindNextMatchLineA(&line, kCopyKey, &line)) {
      const DWORD fields = SetupGetFieldCount(&line);
      for (DWORD index = 1; index <= fields; ++index) {
        char name[MAX_PATH] = {};
        if (SetupGetStringFieldA(&line, index, name, sizeof name, nullptr) && PlainName(name))
          Stage(folder, name, staging);
      }
    }
  }
  SetupCloseInfFile(inf);
}

}  // namespace

extern "C" {

DWORD NVCoInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA device, PCOINSTALLER_CONTEXT_DATA context) {
  switch (function) {
    case DIF_INSTALLDEVICE:
      if (!context || !context->PostProcessing) return ERROR_DI_POSTPROCESSING_REQUIRED;
      if (context->InstallResult != ERROR_SUCCESS) return context->InstallResult;
      StagePackage(set, device);
      return ERROR_SUCCESS;
    case DIF_NEWDEVICEWIZARD_FINISHINSTALL: {
      // Quoted, so a Windows folder with a blank in its path still names this one program.
      const std::string detector = "\"" + WindowsFolder() + kDetectorTail + "\"";
      WinExec(detector.c_str(), SW_SHOWNORMAL);
      return ERROR_SUCCESS;
    }
    default:
      return ERROR_SUCCESS;
  }
}

}  // extern "C"
