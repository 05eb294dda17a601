/*
 * Keeps lists of text lines per machine, each list under a file name. Appending and reading both
 * take the machine's mutex and then ask RecordFile for the place: a file in the data folder or,
 * when the path comes back empty, a list in memory under the same name.
 */
#include "machine_records.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "win32/machine.h"

namespace winsys::detail {
namespace {

struct Records {
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> inMemory;
};

Records& ThisMachine() { return win32::Machine::current().local<Records>(); }

std::filesystem::path RecordFile(const std::string& fileName) {
  const auto& folder = win32::Machine::current().settings().dataFolder;
  return folder.empty() ? std::filesystem::path() : folder / fileName;
}

}  // namespace

bool AppendMachineRecord(const std::string& fileName, const std::string& line) {
  auto& records = ThisMachine();
  std::lock_guard lock(records.mutex);
  const auto file = RecordFile(fileName);
  if (file.empty()) {
    records.inMemory[fileName].push_back(line);
    return true;
  }
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
  // A folder that could not be made shows up here, because the open then fails and leaves the
  // stream in a failed state.
  return static_cast<bool>(out);
}

std::vector<std::string> MachineRecords(const std::string& fileName) {
  auto& records = ThisMachine();
  std::lock_guard lock(records.mutex);
  const auto file = RecordFile(fileName);
  if (file.empty()) return records.inMemory[fileName];
  std::vector<std::string> lines;
  // A file that does not exist yet fails to open and reads as no lines.
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace winsys::detail
