// The options of the audiometer-sim program.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "simulator.h"

namespace audiometer_sim {

struct CommandLine {
  SimulatorSettings settings;
  int comPort = 1;           // the port named in the mapping line
  std::string dumpSource;    // for the start line: "the demonstration record" or the file
  bool help = false;
};

// A wrong option or value; the program prints it with the usage and ends with a non-zero code.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the options (without the program name). Loads the dump file when one is named.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText();

// A dump file: exactly 16,277 bytes, served as they are. UsageError otherwise.
DumpBytes LoadDumpFile(const std::string& path);

}  // namespace audiometer_sim
