/*
 * Turns a machine's settings into the sectioned key=value text that win32::Machine::loadSettings
 * reads, so that another program can run on the same machine. The text is built whole in memory
 * while checked() and hostValue() throw on values that would not read back. The file is opened
 * only afterwards, so a refused setting leaves an existing file as it was.
 */
#include "testing/machine_settings_file.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

namespace suite {
namespace fs = std::filesystem;
namespace {

// A value the settings reader takes back unchanged: one line, no blanks at either end.
std::string checked(const std::string& value) {
  const bool blankEnd = !value.empty() && (value.front() == ' ' || value.back() == ' ' || value.front() == '\t' ||
                                           value.back() == '\t');
  if (value.empty() || blankEnd || value.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("machine setting cannot be written: \"" + value + "\"");
  return value;
}

// Made absolute because the reader may run in another working folder: "x/../C" written from /tmp
// becomes /tmp/C. Only the text is worked on, so the path need not exist and links stay
// unresolved.
std::string hostValue(const fs::path& path) { return checked(fs::absolute(path).lexically_normal().string()); }

}  // namespace

void WriteMachineSettings(const win32::MachineSettings& settings, const fs::path& file) {
  char scale[64];
  // to_chars gives the shortest text that parses back to the same value, whatever the locale. It
  // adds no NUL, so the string below is cut at end.
  const auto [end, error] = std::to_chars(scale, scale + sizeof scale, settings.clockScale);
  if (error != std::errc()) throw std::invalid_argument("clock scale cannot be written");

  std::string text = "[machine]\n";
  text += "name=" + checked(settings.name) + "\n";
  text += "clock_scale=" + std::string(scale, end) + "\n";
  text += "platform_id=" + std::to_string(settings.platformId) + "\n";
  text += std::string("record_shell_calls=") + (settings.recordShellCalls ? "1" : "0") + "\n";
  text += "[drives]\n";
  for (const auto& [letter, root] : settings.drives) text += std::string(1, letter) + "=" + hostValue(root) + "\n";
  if (!settings.driveTypes.empty()) {
    text += "[drive_types]\n";
    for (const auto& [letter, type] : settings.driveTypes) {
      const char* name = win32::DriveTypeName(type);
      // Must come before the append, since adding a null char pointer to a string is undefined.
      if (!name) throw std::invalid_argument("drive type " + std::to_string(type) + " cannot be written");
      text += std::string(1, letter) + "=" + name + "\n";
    }
  }
  text += "[folders]\n";
  text += "windows=" + checked(settings.windowsDirectory) + "\n";
  text += "system=" + checked(settings.systemDirectory) + "\n";
  text += "temp=" + checked(settings.tempDirectory) + "\n";
  text += "current=" + checked(settings.currentDirectory) + "\n";
  // Left out when empty, because checked() throws on an empty value.
  if (!settings.programDirectory.empty()) text += "program=" + checked(settings.programDirectory) + "\n";
  if (!settings.mounts.empty()) {
    text += "[mounts]\n";
    for (const auto& [prefix, root] : settings.mounts) text += checked(prefix) + "=" + hostValue(root) + "\n";
  }
  if (!settings.dataFolder.empty()) text += "[data]\nfolder=" + hostValue(settings.dataFolder) + "\n";
  if (!settings.comPorts.empty()) {
    text += "[serial]\n";
    // A port without a device is written as "COM2=" and bypasses hostValue(), which would not keep
    // it empty.
    for (const auto& [port, device] : settings.comPorts)
      text += "COM" + std::to_string(port) + "=" + (device.empty() ? std::string() : hostValue(device)) + "\n";
  }

  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here brings out a full disk, which the destructor would swallow; a failed open ends
  // up in the same check.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace suite
