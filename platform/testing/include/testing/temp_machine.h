// Temporary machines for tests: a fresh folder as drive C: with the Windows, system and temporary
// folders inside it, a private data folder, a fast clock and recorded shell calls. The folder is
// removed when the machine goes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/machine.h"

namespace suite {

// The time-out, in `machine`'s milliseconds, of a call whose time-out is not under test: half a minute
// of the host's at the machine's clock scale, so a sanitizer build on a busy host still finishes in it.
inline DWORD PatientMs(const win32::Machine& machine) { return DWORD(30'000 / machine.clock().scale()); }

class TempMachine {
 public:
  // At clock scale 0.01 a program's 300 s wait costs 3 s of host time.
  explicit TempMachine(std::string name = "PC", double clockScale = 0.01);
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  win32::Machine& machine() { return *machine_; }
  const win32::MachineSettings& settings() const { return machine_->settings(); }
  // The temporary folder that holds everything of this machine.
  const std::filesystem::path& folder() const { return folder_; }
  // The host folder behind C:.
  std::filesystem::path driveC() const { return folder_ / "C"; }
  // The host path behind a Windows path on a mapped drive ("C:\dir\a.txt"), spelled as given;
  // for setting up and checking files in tests.
  std::filesystem::path hostPath(std::string_view windowsPath) const;
  // Writes this machine's settings file (for a child program) into the machine's folder.
  std::filesystem::path writeSettingsFile() const;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<win32::Machine> machine_;
};

// Fixture: one temporary machine, current on the test thread for the whole test.
class MachineTest : public ::testing::Test {
 protected:
  TempMachine pc;

 private:
  win32::MachineScope scope_{pc.machine()};
};

// `count` machines named "PC-A", "PC-B", ... for tests that join several PCs in one process.
std::vector<std::unique_ptr<TempMachine>> MakeMachines(int count, double clockScale = 0.01);

// Removes a tree made by a test, also where the test took away write permission. Never follows a
// symbolic link out of it.
void RemoveTree(const std::filesystem::path& folder);

}  // namespace suite
