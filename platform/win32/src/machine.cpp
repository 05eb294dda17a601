// Machines, their clocks, and which machine a thread answers for.
#include "win32/machine.h"

#include <cctype>
#include <cmath>
#include <thread>
#include <vector>

#include "win32/files.h"
#include "win32/host_paths.h"
#include "win32/paths.h"

namespace win32 {
namespace {

// Not owned; null means the thread has no MachineScope and uses the process default.
thread_local Machine* currentThreadMachine = nullptr;

struct ProcessDefault {
  std::mutex mutex;
  std::shared_ptr<Machine> machine;
  // Replaced defaults stay alive: a thread may still hold a reference to one.
  std::vector<std::shared_ptr<Machine>> retired;
};

ProcessDefault& processDefaultState() {
  static auto* state = new ProcessDefault;  // never destroyed: threads may outlive static teardown
  return *state;
}

double sanitizedScale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

// weakly_canonical accepts a path whose last parts do not exist yet, so a root need not exist to
// be compared.
std::filesystem::path resolvedOrAsGiven(const std::filesystem::path& root) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(root, error);
  return error ? root : resolved;
}

// The host working folder as the machine names it ("C:\dir") when it lies on a mapped drive or
// mount and Windows could name it; empty otherwise. getcwd has resolved its links, so the roots are
// compared with theirs resolved too.
std::string startFolderOn(const MachineSettings& settings) {
  std::error_code error;
  const auto working = std::filesystem::current_path(error);
  if (error) return {};
  // Works on a copy, so the machine keeps its roots as configured.
  MachineSettings resolved = settings;
  for (auto& [letter, root] : resolved.drives) root = resolvedOrAsGiven(root);
  for (auto& [prefix, root] : resolved.mounts) root = resolvedOrAsGiven(root);
  const auto windows = WindowsPathOn(resolved, working);
  // MAX_PATH counts the ending NUL, so the longest usable path is one character shorter.
  if (!windows || windows->size() >= MAX_PATH) return {};
  std::size_t start = 3;  // after "C:\"
  while (start < windows->size()) {
    // Without a further backslash, find returns npos and min turns it into the end of the string.
    // For C:\a\b the parts checked start at 3 and 5; for "C:\" the loop does not run.
    const std::size_t end = std::min(windows->find('\\', start), windows->size());
    if (!IsValidWindowsName(std::string_view(*windows).substr(start, end - start))) return {};
    start = end + 1;
  }
  return *windows;
}

}  // namespace

Clock::Clock(double scale) : scale_(sanitizedScale(scale)), start_(std::chrono::steady_clock::now()) {}

// The scale is host time per program time: at 0.01, 1000 program milliseconds are 10 on the host.
// elapsedMs divides by it to go the other way, which is why the constructor replaces a zero,
// negative or non-finite scale with 1.
std::chrono::steady_clock::duration Clock::toHost(std::uint64_t ms) const {
  const std::chrono::duration<double, std::milli> host(static_cast<double>(ms) * scale_);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(host);
}

std::uint64_t Clock::elapsedMs() const {
  const std::chrono::duration<double, std::milli> host = std::chrono::steady_clock::now() - start_;
  return static_cast<std::uint64_t>(host.count() / scale_);
}

void Clock::sleep(std::uint64_t ms) const {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(toHost(ms));
}

Machine::Machine(MachineSettings settings)
    : settings_(std::move(settings)),
      clock_(settings_.clockScale),
      currentDirectory_(settings_.currentDirectory) {
  // Drive letters are rekeyed in upper case, as the lookups expect. If both 'C' and 'c' are given,
  // the lower-case entry comes later in the map and wins.
  std::map<char, std::filesystem::path> drives;
  for (auto& [letter, root] : settings_.drives)
    drives[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = root;
  settings_.drives = std::move(drives);
}

Machine::~Machine() = default;

std::optional<std::filesystem::path> Machine::driveRoot(char letter) const {
  auto it = settings_.drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  if (it == settings_.drives.end()) return std::nullopt;
  return it->second;
}

DWORD Machine::logicalDrives() const {
  // Bit 0 stands for A:, so drives C: and D: give 4 + 8 = 12.
  DWORD mask = 0;
  for (const auto& entry : settings_.drives)
    if (entry.first >= 'A' && entry.first <= 'Z') mask |= DWORD{1} << (entry.first - 'A');
  return mask;
}

UINT Machine::driveType(char letter) const {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // A type configured for a letter without a mapped drive has no effect.
  if (!settings_.drives.count(upper)) return DRIVE_NO_ROOT_DIR;
  const auto type = settings_.driveTypes.find(upper);
  return type == settings_.driveTypes.end() ? DRIVE_FIXED : type->second;
}

void Machine::mapDrive(char letter, std::filesystem::path root, UINT type) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  settings_.drives[upper] = std::move(root);
  settings_.driveTypes[upper] = type;
}

std::string Machine::currentDirectory() const {
  // Returns a copy made under the lock, so another thread may change the folder meanwhile.
  std::lock_guard lock(currentDirMutex_);
  return currentDirectory_;
}

void Machine::setCurrentDirectory(std::string windowsPath) {
  std::lock_guard lock(currentDirMutex_);
  currentDirectory_ = std::move(windowsPath);
}

Machine& Machine::current() {
  if (currentThreadMachine) return *currentThreadMachine;
  return processDefault();
}

Machine& Machine::processDefault() {
  auto& state = processDefaultState();
  // Held while the machine is built, so threads racing for the first call get the same one. If
  // loading the settings throws, no machine is stored and the next call tries again.
  std::lock_guard lock(state.mutex);
  if (!state.machine) {
    state.machine = std::make_shared<Machine>(defaultSettings());
    // The settings are passed explicitly; going through Machine::current() here could come back to
    // this function and lock the same mutex twice.
    state.machine->setCurrentDirectory(startFolderOn(state.machine->settings()));
  }
  return *state.machine;
}

// Passing null makes the next processDefault() build a new machine from the default settings.
// Threads inside a MachineScope keep theirs.
void Machine::setProcessDefault(std::shared_ptr<Machine> machine) {
  auto& state = processDefaultState();
  std::lock_guard lock(state.mutex);
  if (state.machine) state.retired.push_back(std::move(state.machine));
  state.machine = std::move(machine);
}

// Scopes nest by remembering the previous machine, so they must end in reverse order on the thread
// that opened them. The machine is not owned and must outlive the scope.
MachineScope::MachineScope(Machine& machine) : previous_(currentThreadMachine) {
  currentThreadMachine = &machine;
}

MachineScope::~MachineScope() { currentThreadMachine = previous_; }

// Null outside any scope, where Machine::current() would fall back to the process default.
Machine* threadMachine() { return currentThreadMachine; }

}  // namespace win32
