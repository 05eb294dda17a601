// One simulated PC: its drive map, Windows folders, current folder and clock.
//
// Product code calls plain Win32-style functions; they answer for the calling thread's machine.
// A thread's machine is set with MachineScope, inherited by threads started through this layer
// (CreateThread, win32::StartThread), and falls back to the process default machine, which comes
// from a settings file (see docs/ARCHITECTURE.md, "Machines").
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "win32/types.h"

namespace win32 {

// Program time of one machine. A scale below 1 makes program time run faster than host time, so a
// test's 300 s reply wait costs 3 s of host time at scale 0.01.
class Clock {
 public:
  explicit Clock(double scale = 1.0);

  double scale() const { return scale_; }
  // Host duration of `ms` milliseconds of program time (INFINITE is not accepted here).
  std::chrono::steady_clock::duration toHost(std::uint64_t ms) const;
  // Milliseconds of program time since the clock was made.
  std::uint64_t elapsedMs() const;
  void sleep(std::uint64_t ms) const;

 private:
  double scale_;
  std::chrono::steady_clock::time_point start_;
};

struct MachineSettings {
  std::string name = "PC";
  // Drive letter ('A'..'Z') to host folder.
  std::map<char, std::filesystem::path> drives;
  // What kind of drive each mapped letter is (DRIVE_REMOVABLE, DRIVE_CDROM, ...); mapped letters not
  // named here are fixed drives.
  std::map<char, UINT> driveTypes;
  // Extra Windows-path prefixes that live elsewhere on the host (for example "C:\WINDOWS" kept in
  // the machine's data folder so programs may write there unprivileged). Longest prefix wins.
  std::map<std::string, std::filesystem::path> mounts;
  std::string windowsDirectory = "C:\\WINDOWS";
  std::string systemDirectory = "C:\\WINDOWS\\SYSTEM";
  std::string tempDirectory = "C:\\WINDOWS\\TEMP";
  std::string currentDirectory = "C:\\";
  // The running program's folder; empty means "C:\\Program Files\\<program name>" (win32/module.h).
  std::string programDirectory;
  // Host folder for the machine's private state (registry, cable rendezvous, ...).
  std::filesystem::path dataFolder;
  double clockScale = 1.0;
  // The Windows family GetVersionExA reports: 2 the NT family (default), 1 Windows 95/98; tests may
  // set any other value.
  DWORD platformId = 2;
  // Tests set this: shell calls are recorded, never handed to the desktop.
  bool recordShellCalls = false;
  // COM port number (1 to 8) to the host device behind it; an empty path leaves the port unmapped.
  // Ports not named here keep the serial layer's default (/dev/ttyS0 for COM1, ...).
  std::map<int, std::filesystem::path> comPorts;
  // The settings file these settings were read from (empty for built-in defaults); programs this
  // machine starts get it as their SUITE_MACHINE, so they run on the same machine.
  std::filesystem::path settingsFile;
};

class Machine {
 public:
  explicit Machine(MachineSettings settings);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const std::string& name() const { return settings_.name; }
  const MachineSettings& settings() const { return settings_; }
  const Clock& clock() const { return clock_; }

  // The host folder behind a drive letter, if mapped.
  std::optional<std::filesystem::path> driveRoot(char letter) const;
  // Bit n set for each mapped drive letter 'A' + n.
  DWORD logicalDrives() const;
  // The kind of drive a letter is, from the settings alone: DRIVE_NO_ROOT_DIR when it is unmapped.
  UINT driveType(char letter) const;
  // Maps (or remaps) a drive of kind `type`. For tests that shape a machine's drives before anything
  // else uses the machine: the drive map is not guarded against other threads.
  void mapDrive(char letter, std::filesystem::path root, UINT type = 3 /* DRIVE_FIXED */);

  // Empty when the machine has no current folder (a program started outside every drive).
  std::string currentDirectory() const;
  void setCurrentDirectory(std::string windowsPath);

  // One T per machine, made on first use: per-machine state of stand-ins and of driver globals.
  template <class T>
  T& local() {
    std::lock_guard lock(localsMutex_);
    auto& slot = locals_[std::type_index(typeid(T))];
    if (!slot) slot = std::shared_ptr<void>(std::make_shared<T>());
    return *static_cast<T*>(slot.get());
  }

  // The calling thread's machine, or the process default.
  static Machine& current();
  // The process default: made from the settings file on first use unless one was installed.
  // A bad settings file throws std::runtime_error (see loadSettings) rather than quietly mapping
  // drives the user did not ask for. Its current folder is the host working folder the program
  // started in when that lies on a mapped drive or mount; otherwise it has none.
  static Machine& processDefault();
  static void setProcessDefault(std::shared_ptr<Machine> machine);
  // Reads a machine settings file (format at the top of machine_settings.cpp and in
  // docs/ARCHITECTURE.md); the default is used for what it lacks. An unreadable file or a bad line
  // throws std::runtime_error naming the file and line.
  static MachineSettings loadSettings(const std::filesystem::path& file);
  // The process default's settings: $SUITE_MACHINE names the file, else ~/.config/norsuite/machine.ini,
  // else C: is the home folder and the Windows folders live under ~/.local/share/norsuite/<name>/.
  // For one run, $SUITE_DRIVE_<letter>=<host folder> maps (or remaps) that drive on top.
  static MachineSettings defaultSettings();

 private:
  MachineSettings settings_;
  Clock clock_;
  mutable std::mutex currentDirMutex_;
  std::string currentDirectory_;
  // Recursive: a T's constructor may ask for another per-machine object.
  std::recursive_mutex localsMutex_;
  std::map<std::type_index, std::shared_ptr<void>> locals_;
};

// The drive types a settings file names: "removable", "fixed", "cdrom", "ramdisk" (lower case).
std::optional<UINT> DriveTypeNamed(std::string_view name);
// The settings file's name of a drive type; nullptr for one it cannot name.
const char* DriveTypeName(UINT type);

// Makes `machine` the calling thread's machine for the scope's lifetime.
class MachineScope {
 public:
  explicit MachineScope(Machine& machine);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

// The calling thread's machine if one was set, else nullptr.
Machine* threadMachine();

}  // namespace win32
