/*
 * Rebuilds a fixed tree on the drive folder, and keeps one list of host folders that a single exit
 * handler deletes.
 */
#include "drive_tree.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_machine.h"

namespace fuzz {

void ResetDrive(const std::filesystem::path& driveC) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  for (fs::directory_iterator it(driveC, ignored), end; it != end; it.increment(ignored)) suite::RemoveTree(it->path());
  for (const char* folder : {"WINDOWS/SYSTEM", "WINDOWS/TEMP", "work/sub", "work/empty"}) {
    fs::create_directories(driveC / folder);
  }
  std::ofstream(driveC / "work/a.txt", std::ios::binary) << "ten bytes.";
  std::ofstream(driveC / "work/b.bin", std::ios::binary) << std::string(70'000, 'b');
  std::ofstream(driveC / "work/sub/c.txt", std::ios::binary) << "c";
}

void RemoveAtExit(std::filesystem::path folder) {
  static std::vector<std::filesystem::path> folders;
  // The list is constructed before the handler is registered, so it is still alive when the
  // handler runs; later calls find it filled and register nothing.
  if (folders.empty()) std::atexit([] {
      for (const auto& each : folders) suite::RemoveTree(each);
    });
  folders.push_back(std::move(folder));
}

}  // namespace fuzz
