// A Windows installation kept as a folder: its settings file, drive C: with the Windows folder, and
// the data folder with the registry and the device state.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace setupcall {

std::filesystem::path SettingsFile(const std::filesystem::path& system);
// Writes a fresh installation into `system` (which may not hold one yet): the folders, the standard
// setup classes, two physical adapters with their driver, a protocol and the dialog library. Needs
// the folder as the current machine afterwards (done by the caller through the settings file).
void WriteFreshSettings(const std::filesystem::path& system);
// On the current machine: the adapters, the protocol and the files a fresh installation has.
void FillFreshSystem();
// The cable on USB port `port` as the bus reports it: its devnode with both hardware ids, present.
void PlugCable(int port);
void UnplugCable(int port);
// Everything the front end watches, one line per item: registry values, files under C:, present
// devices, restart requests, started programs.
std::vector<std::string> Snapshot(const std::filesystem::path& system);

}  // namespace setupcall
