// The machine settings file and the process default machine's settings.
//
// The file is INI-like text, UTF-8, one "key=value" per line; blank lines and lines starting with
// ';' or '#' are ignored; section and key names ignore case. Every section and key is optional:
//
//   [machine]
//   name=PC-A                     ; letters, digits, '-' and '_' name the data folder
//   clock_scale=0.01              ; program time runs 100 times faster than host time
//   record_shell_calls=1          ; ShellExecuteA records instead of starting the desktop opener
//   platform_id=1                 ; the Windows family GetVersionExA reports: 2 NT (default), 1 95/98
//   [drives]
//   C=~/pc-a/c                    ; a letter (with or without ':') to a host folder
//   D=/media/stick
//   [drive_types]
//   A=removable                   ; removable, fixed, cdrom or ramdisk; mapped drives default to fixed
//   [folders]
//   windows=C:\WINDOWS
//   system=C:\WINDOWS\SYSTEM
//   temp=C:\WINDOWS\TEMP
//   current=C:\                  ; the current folder at start
//   program=C:\Program Files\Orvex ; the running program's folder (default: named after it)
//   [mounts]
//   C:\WINDOWS=~/pc-a/windows     ; a Windows folder kept in another host folder
//   [data]
//   folder=~/pc-a/data            ; the machine's private state (registry, rendezvous, ...)
//   [serial]
//   COM1=/dev/ttyUSB0             ; the host device behind a COM port (COM1 to COM8); empty: none
//
// The process default also takes $SUITE_DRIVE_<letter>=<host folder> for one run (an installer's
// distribution folder as drive D:, say), after the file and its completion.
//
// Host paths may start with "~/" (the home folder); relative ones are taken from the settings
// file's folder. What the file leaves out is completed: no drives means C: is the home folder, and
// then, unless [mounts] is given, the Windows, system and temporary folders are mounted under the
// data folder (default $XDG_DATA_HOME or ~/.local/share, then norsuite/<name>) so programs that
// write there run unprivileged and leave the home folder alone.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "win32/files.h"
#include "win32/machine.h"

namespace win32 {
namespace {

struct NamedDriveType {
  const char* name;
  UINT type;
};
constexpr NamedDriveType kDriveTypeNames[] = {
    {"removable", DRIVE_REMOVABLE}, {"fixed", DRIVE_FIXED}, {"cdrom", DRIVE_CDROM}, {"ramdisk", DRIVE_RAMDISK}};

namespace fs = std::filesystem;

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return fs::current_path();
}

fs::path xdgFolder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  return homeFolder() / fallback;
}

// Letters, digits, '-' and '_' only, so a name can never climb out of the data folder.
std::string folderNameFor(const std::string& machineName) {
  std::string name;
  for (char c : machineName) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name.empty() ? "PC" : name;
}

class SettingsReader {
 public:
  SettingsReader(fs::path file, MachineSettings& settings)
      : file_(std::move(file)), settings_(settings) {}

  void read(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
      ++lineNumber_;
      const std::string text = trim(line);
      if (text.empty() || text[0] == ';' || text[0] == '#') continue;
      if (text[0] == '[') {
        if (text.back() != ']') fail("a section line must end with ']'");
        section_ = lower(trim(std::string_view(text).substr(1, text.size() - 2)));
        if (section_ == "mounts") mountsGiven = true;
        continue;
      }
      const auto equals = text.find('=');
      if (equals == std::string::npos) fail("expected key=value");
      take(trim(std::string_view(text).substr(0, equals)), trim(std::string_view(text).substr(equals + 1)));
    }
  }

  bool drivesGiven = false;
  bool mountsGiven = false;
  bool dataGiven = false;

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(file_.string() + ":" + std::to_string(lineNumber_) + ": " + what);
  }

  void take(const std::string& key, const std::string& value) {
    const std::string name = lower(key);
    if (section_ == "machine") return takeMachine(name, value);
    if (section_ == "drives") return takeDrive(key, value);
    if (section_ == "drive_types") return takeDriveType(key, value);
    if (section_ == "folders") return takeFolder(name, value);
    if (section_ == "mounts") {
      settings_.mounts[windowsFolder(key)] = hostPath(value);
      return;
    }
    if (section_ == "serial") return takeComPort(name, value);
    if (section_ == "data" && name == "folder") {
      settings_.dataFolder = hostPath(value);
      dataGiven = true;
      return;
    }
    fail("unknown setting '" + key + "'" + (section_.empty() ? " outside a section" : " in [" + section_ + "]"));
  }

  void takeMachine(const std::string& name, const std::string& value) {
    if (name == "name") {
      if (value.empty()) fail("the machine name is empty");
      settings_.name = value;
    } else if (name == "clock_scale") {
      double scale = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
      if (error != std::errc() || end != value.data() + value.size() || !(scale > 0))
        fail("clock_scale must be a number above 0");
      settings_.clockScale = scale;
    } else if (name == "platform_id") {
      DWORD id = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
      if (error != std::errc() || end != value.data() + value.size()) fail("platform_id must be a whole number");
      settings_.platformId = id;
    } else if (name == "record_shell_calls") {
      const std::string flag = lower(value);
      if (flag != "0" && flag != "1" && flag != "true" && flag != "false") fail("record_shell_calls must be 0 or 1");
      settings_.recordShellCalls = flag == "1" || flag == "true";
    } else {
      fail("unknown setting '" + name + "' in [machine]");
    }
  }

  void takeDrive(const std::string& key, const std::string& value) {
    const bool letterOnly = key.size() == 1 || (key.size() == 2 && key[1] == ':');
    if (!letterOnly || !std::isalpha(static_cast<unsigned char>(key[0]))) fail("a drive is one letter, as in C=/host/folder");
    settings_.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])))] = hostPath(value);
    drivesGiven = true;
  }

  void takeDriveType(const std::string& key, const std::string& value) {
    const bool letterOnly = key.size() == 1 || (key.size() == 2 && key[1] == ':');
    if (!letterOnly || !std::isalpha(static_cast<unsigned char>(key[0]))) fail("a drive is one letter, as in A=removable");
    const auto type = DriveTypeNamed(lower(value));
    if (!type) fail("unknown drive type '" + value + "' (removable, fixed, cdrom, ramdisk)");
    settings_.driveTypes[static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])))] = *type;
  }

  void takeComPort(const std::string& name, const std::string& value) {
    const bool known = name.size() == 4 && name.rfind("com", 0) == 0 && name[3] >= '1' && name[3] <= '8';
    if (!known) fail("unknown port '" + name + "' in [serial] (COM1 to COM8)");
    settings_.comPorts[name[3] - '0'] = value.empty() ? fs::path() : hostPath(value);
  }

  void takeFolder(const std::string& name, const std::string& value) {
    std::string* target = name == "windows"   ? &settings_.windowsDirectory
                          : name == "system"  ? &settings_.systemDirectory
                          : name == "temp"    ? &settings_.tempDirectory
                          : name == "current" ? &settings_.currentDirectory
                          : name == "program" ? &settings_.programDirectory
                                              : nullptr;
    if (!target) fail("unknown folder '" + name + "' (windows, system, temp, current, program)");
    *target = windowsFolder(value);
  }

  // "c:/dir/" -> "C:\dir"; the root stays "C:\".
  std::string windowsFolder(std::string path) const {
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\')
      fail("'" + path + "' is not a full Windows path such as C:\\dir");
    path[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
  }

  fs::path hostPath(const std::string& value) const {
    if (value.empty()) fail("empty host path");
    if (value == "~") return homeFolder();
    if (value.rfind("~/", 0) == 0) return homeFolder() / value.substr(2);
    const fs::path path(value);
    return path.is_absolute() ? path : file_.parent_path() / path;
  }

  fs::path file_;
  MachineSettings& settings_;
  std::string section_;
  int lineNumber_ = 0;
};

// Fills in what a settings file (or its absence) left out; see the top of this file.
void complete(MachineSettings& settings, bool drivesGiven, bool mountsGiven, bool dataGiven) {
  if (!dataGiven) settings.dataFolder = xdgFolder("XDG_DATA_HOME", ".local/share") / "norsuite" / folderNameFor(settings.name);
  if (drivesGiven) return;
  settings.drives['C'] = homeFolder();
  if (mountsGiven) return;
  auto below = [](const std::string& folder, const std::string& parent) {
    return lower(folder).rfind(lower(parent) + "\\", 0) == 0 || lower(folder) == lower(parent);
  };
  settings.mounts[settings.windowsDirectory] = settings.dataFolder / "WINDOWS";
  if (!below(settings.systemDirectory, settings.windowsDirectory))
    settings.mounts[settings.systemDirectory] = settings.dataFolder / "SYSTEM";
  if (!below(settings.tempDirectory, settings.windowsDirectory))
    settings.mounts[settings.tempDirectory] = settings.dataFolder / "TEMP";
}

// $SUITE_DRIVE_<letter>=<host folder>: drives mapped for one run, on top of the settings. A relative
// folder is taken from the working folder; an empty one leaves the drive as the settings have it.
void mapDrivesForThisRun(MachineSettings& settings) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string variable = std::string("SUITE_DRIVE_") + letter;
    const char* folder = std::getenv(variable.c_str());
    if (!folder || !*folder) continue;
    fs::path root = fs::absolute(folder).lexically_normal();
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();  // "dist/" -> "dist"
    settings.drives[letter] = root;
  }
}

// Makes the data folder and the Windows, system and temporary folders where they are mounted, so a
// fresh account starts with a usable machine. Folders on a mapped drive are the user's business.
void prepareHostFolders(const MachineSettings& settings) {
  std::error_code ignored;
  fs::create_directories(settings.dataFolder, ignored);
  for (const std::string& folder : {settings.windowsDirectory, settings.systemDirectory, settings.tempDirectory}) {
    const std::string key = lower(folder);
    const std::pair<const std::string, fs::path>* best = nullptr;
    for (const auto& mount : settings.mounts) {
      const std::string prefix = lower(mount.first);
      const bool covers = key == prefix || key.rfind(prefix + "\\", 0) == 0;
      if (covers && (!best || mount.first.size() > best->first.size())) best = &mount;
    }
    if (!best) continue;
    fs::path host = best->second;
    std::string rest = folder.substr(best->first.size());
    std::replace(rest.begin(), rest.end(), '\\', '/');
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    if (!rest.empty()) host /= rest;
    fs::create_directories(host, ignored);
  }
}

}  // namespace

std::optional<UINT> DriveTypeNamed(std::string_view name) {
  for (const NamedDriveType& known : kDriveTypeNames)
    if (name == known.name) return known.type;
  return std::nullopt;
}

const char* DriveTypeName(UINT type) {
  for (const NamedDriveType& known : kDriveTypeNames)
    if (type == known.type) return known.name;
  return nullptr;
}

MachineSettings Machine::loadSettings(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot read the machine settings file");
  MachineSettings settings;
  SettingsReader reader(fs::absolute(file), settings);
  reader.read(in);
  complete(settings, reader.drivesGiven, reader.mountsGiven, reader.dataGiven);
  settings.settingsFile = fs::absolute(file);
  return settings;
}

MachineSettings Machine::defaultSettings() {
  MachineSettings settings;
  const char* named = std::getenv("SUITE_MACHINE");
  const fs::path userFile = xdgFolder("XDG_CONFIG_HOME", ".config") / "norsuite" / "machine.ini";
  std::error_code ignored;
  if (named && *named)
    settings = loadSettings(named);
  else if (fs::exists(userFile, ignored))
    settings = loadSettings(userFile);
  else
    complete(settings, false, false, false);
  mapDrivesForThisRun(settings);
  prepareHostFolders(settings);
  return settings;
}

}  // namespace win32
