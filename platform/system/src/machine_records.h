// Lines a machine records for whoever looks later (restart requests, started programs): a text file
// in the machine's data folder, or memory for a machine without one.
#pragma once

#include <string>
#include <vector>

namespace winsys::detail {

// False when the line could not be written.
bool AppendMachineRecord(const std::string& fileName, const std::string& line);
std::vector<std::string> MachineRecords(const std::string& fileName);

}  // namespace winsys::detail
