// A test PC for the remover: a temporary machine of a chosen Windows family at clock scale 0.001,
// helpers to fill its registry and Windows folder, and a snapshot of both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_machine.h"
#include "win32/version.h"
#include "winsys/machine_registry.h"
#include "winsys/utf16.h"

namespace cableclean::testing {

inline const std::string kHklm = "HKLM\\";

class CablePc {
 public:
  explicit CablePc(DWORD platformId) : temp_("PC", 0.001) {
    auto settings = temp_.settings();
    settings.platformId = platformId;
    machine_ = std::make_unique<win32::Machine>(settings);
    scope_ = std::make_unique<win32::MachineScope>(*machine_);
  }

  win32::Machine& machine() { return *machine_; }
  winsys::RegistryStore& registry() { return winsys::MachineRegistry(); }

  // `path` under HKLM; a string value unless `value` is given.
  void key(const std::string& path) { registry().createKey(kHklm + path); }
  void string(const std::string& path, const char* name, const std::string& text) {
    key(path);
    registry().setValue(kHklm + path, name, winsys::RegistryValue::String(winsys::Utf8ToUtf16(text)));
  }
  void value(const std::string& path, const char* name, winsys::RegistryValue value) {
    key(path);
    registry().setValue(kHklm + path, name, std::move(value));
  }
  // A file under the Windows folder ("inf\\oem4.inf").
  void file(const std::string& relative, const std::string& text = "x") {
    const auto host = windowsHost(relative);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(windowsHost(relative)); }
  std::filesystem::path windowsHost(const std::string& relative) const {
    return temp_.hostPath("C:\\WINDOWS\\" + relative);
  }
  suite::TempMachine& temp() { return temp_; }

  // Every key, value and file of the machine, one line each.
  std::set<std::string> snapshot() {
    std::set<std::string> lines;
    walk("HKLM", lines);
    const auto root = temp_.driveC();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      lines.insert("file " + entry.path().lexically_relative(root).string());
    return lines;
  }

 private:
  void walk(const std::string& path, std::set<std::string>& lines) {
    lines.insert("key " + path);
    for (const auto& name : registry().valueNames(path).value_or(std::vector<std::string>{})) {
      const auto value = registry().value(path, name);
      lines.insert("value " + path + " " + name + "=" + std::to_string(value->type) + ":" +
                   std::string(value->data.begin(), value->data.end()));
    }
    for (const auto& name : registry().subkeyNames(path).value_or(std::vector<std::string>{}))
      walk(path + "\\" + name, lines);
  }

  suite::TempMachine temp_;
  std::unique_ptr<win32::Machine> machine_;
  std::unique_ptr<win32::MachineScope> scope_;
};

// What `before` holds and `after` lost.
inline std::set<std::string> Lost(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::set<std::string> lost;
  for (const auto& line : before)
    if (!after.count(line)) lost.insert(line);
  return lost;
}

}  // namespace cableclean::testing
