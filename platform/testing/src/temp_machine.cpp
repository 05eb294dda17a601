/*
 * Gives a test its own machine on a fresh temporary folder and deletes that folder with the
 * object. Construction makes the folder, then the folders inside it, then the machine on top of
 * them; destruction runs the other way. In between, hostPath() translates Windows paths to host
 * paths, and writeSettingsFile() saves the machine's settings for a child process.
 */
#include "testing/temp_machine.h"

#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "testing/machine_settings_file.h"

namespace suite {
namespace fs = std::filesystem;
namespace {

fs::path makeTempFolder(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  // A relative or empty TMPDIR is passed over for /tmp, so the machine's drive roots are absolute.
  fs::path base = tmp && *tmp == '/' ? fs::path(tmp) : fs::path("/tmp");
  std::string stem = "suite-";
  // The cast matters because isalnum is undefined for negative char values. "PC-A" gives the stem
  // "suite-PC_A".
  for (char c : name) stem += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  std::string pattern = (base / (stem + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder under " + base.string());
  return pattern;
}

win32::MachineSettings settingsFor(const std::string& name, double clockScale, const fs::path& folder) {
  win32::MachineSettings settings;
  settings.name = name;
  settings.drives['C'] = folder / "C";
  settings.dataFolder = folder / "data";
  settings.clockScale = clockScale;
  settings.recordShellCalls = true;
  for (const auto* sub : {"C/WINDOWS/SYSTEM", "C/WINDOWS/TEMP", "data"}) fs::create_directories(folder / sub);
  return settings;
}

void makeWritable(const fs::path& folder) {
  std::error_code ignored;
  // Rights are added before the folder is listed, since one without them can be neither listed nor
  // emptied.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
    // Links are skipped because is_directory follows them, and the walk would then change rights
    // outside the tree.
    if (it->is_symlink(ignored)) continue;
    if (it->is_directory(ignored)) makeWritable(it->path());
  }
}

}  // namespace

void RemoveTree(const fs::path& folder) {
  std::error_code ignored;
  // The link test comes first for the same reason: a link is removed itself and its target stays.
  if (fs::is_symlink(folder, ignored) || !fs::is_directory(folder, ignored)) {
    fs::remove(folder, ignored);
    return;
  }
  makeWritable(folder);
  fs::remove_all(folder, ignored);
}

TempMachine::TempMachine(std::string name, double clockScale) : folder_(makeTempFolder(name)) {
  machine_ = std::make_unique<win32::Machine>(settingsFor(name, clockScale, folder_));
}

TempMachine::~TempMachine() {
  // The machine goes first, so it never runs on a folder that is already being deleted.
  machine_.reset();
  RemoveTree(folder_);
}

fs::path TempMachine::hostPath(std::string_view windowsPath) const {
  if (windowsPath.size() < 2 || windowsPath[1] != ':') throw std::invalid_argument("not a full Windows path");
  auto root = machine_->driveRoot(windowsPath[0]);
  if (!root) throw std::invalid_argument(std::string(windowsPath) + ": the drive is not mapped");
  fs::path path = *root;
  std::string part;
  // Splits at either separator and drops empty parts: "C:\WINDOWS\\a.txt" gives
  // root/WINDOWS/a.txt, and "C:\" gives the root itself.
  for (char c : windowsPath.substr(2)) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) path /= part;
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) path /= part;
  return path;
}

fs::path TempMachine::writeSettingsFile() const {
  const fs::path file = folder_ / "machine.ini";
  WriteMachineSettings(machine_->settings(), file);
  return file;
}

std::vector<std::unique_ptr<TempMachine>> MakeMachines(int count, double clockScale) {
  std::vector<std::unique_ptr<TempMachine>> machines;
  for (int i = 0; i < count; ++i) {
    // Names repeat from the 27th machine on (i = 26 is PC-A again), but mkdtemp still gives each
    // its own folder.
    const std::string name = std::string("PC-") + static_cast<char>('A' + i % 26);
    machines.push_back(std::make_unique<TempMachine>(name, clockScale));
  }
  return machines;
}

}  // namespace suite
