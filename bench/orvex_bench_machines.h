// The simulated PCs of the Orvex benchmarks: drive C: and the data folder under a host folder.
#pragma once

#include <filesystem>
#include <string>

#include "win32/machine.h"

namespace bench {

inline win32::MachineSettings OrvexMachineSettings(const std::string& name, const std::filesystem::path& folder) {
  win32::MachineSettings settings;
  settings.name = name;
  settings.drives['C'] = folder / "c";
  settings.dataFolder = folder / "data";
  for (const char* sub : {"c/WINDOWS", "data"}) std::filesystem::create_directories(folder / sub);
  return settings;
}

}  // namespace bench
