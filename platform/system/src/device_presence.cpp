// Which devices are present: a set of instance ids per machine, kept in "devices-present.txt" in the
// machine's data folder (one id a line, in the form names are compared in) so that every program of
// the machine sees the same devices. A file that cannot be read counts as no device present.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "registry_path.h"
#include "win32/machine.h"
#include "winsys/setupapi.h"

namespace {

struct Presence {
  std::mutex mutex;
  std::set<std::string> present;  // for a machine without a data folder
};

Presence& ThisPresence() { return win32::Machine::current().local<Presence>(); }

std::filesystem::path PresenceFile() {
  const auto& folder = win32::Machine::current().settings().dataFolder;
  return folder.empty() ? std::filesystem::path() : folder / "devices-present.txt";
}

std::set<std::string> ReadIds(const std::filesystem::path& file) {
  std::set<std::string> ids;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ids.insert(line);
  return ids;
}

// Written beside and renamed into place, so a reader never sees half a list.
void WriteIds(const std::filesystem::path& file, const std::set<std::string>& ids) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  const auto temporary = file.parent_path() / (file.filename().string() + ".new");
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& id : ids) out << id << '\n';
    if (!out) return;
  }
  if (ids.empty()) {
    std::filesystem::remove(temporary, error);
    std::filesystem::remove(file, error);
    return;
  }
  std::filesystem::rename(temporary, file, error);
}

}  // namespace

namespace winsys {

void SetDevicePresent(std::string_view instanceId, bool present) {
  auto& presence = ThisPresence();
  std::lock_guard lock(presence.mutex);
  const auto file = PresenceFile();
  std::set<std::string> ids = file.empty() ? presence.present : ReadIds(file);
  const std::string id = detail::FoldName(instanceId);
  const bool changed = present ? ids.insert(id).second : ids.erase(id) > 0;
  if (file.empty()) presence.present = std::move(ids);
  else if (changed) WriteIds(file, ids);
}

bool DevicePresent(std::string_view instanceId) {
  auto& presence = ThisPresence();
  std::lock_guard lock(presence.mutex);
  const auto file = PresenceFile();
  const std::string id = detail::FoldName(instanceId);
  return file.empty() ? presence.present.count(id) > 0 : ReadIds(file).count(id) > 0;
}

}  // namespace winsys
