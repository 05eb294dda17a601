// A machine for a benchmark: a fresh temporary folder as its drive C: (its data folder inside it),
// removed with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "win32/machine.h"

class BenchMachine {
 public:
  explicit BenchMachine(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    driveC_ = pattern;
    win32::MachineSettings settings;
    settings.drives['C'] = driveC_;
    settings.dataFolder = driveC_ / "data";
    machine_ = std::make_unique<win32::Machine>(settings);
  }
  ~BenchMachine() {
    machine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(driveC_, ignored);
  }
  BenchMachine(const BenchMachine&) = delete;
  BenchMachine& operator=(const BenchMachine&) = delete;

  const std::filesystem::path& driveC() const { return driveC_; }
  win32::Machine& machine() { return *machine_; }

 private:
  std::filesystem::path driveC_;
  std::unique_ptr<win32::Machine> machine_;
};
