// The files a fuzz target's machine starts each input with, so that what one input did to the disk
// never changes what the next one finds.
#pragma once

#include <filesystem>

namespace fuzz {

// Empties the host folder behind drive C: and lays out afresh:
//   C:\WINDOWS\SYSTEM, C:\WINDOWS\TEMP        the machine's own folders
//   C:\work\a.txt (10 bytes), C:\work\b.bin (70,000 bytes), C:\work\sub\c.txt, C:\work\empty (a folder)
void ResetDrive(const std::filesystem::path& driveC);

}  // namespace fuzz
