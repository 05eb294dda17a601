// Writing a machine settings file, in the format Machine::loadSettings reads.
#pragma once

#include <filesystem>

#include "win32/machine.h"

namespace suite {

void WriteMachineSettings(const win32::MachineSettings& settings, const std::filesystem::path& file);

}  // namespace suite
