// The files of a fuzz target's machines: what each input starts with, so that what one input did to
// the disk never changes what the next one finds, and their removal at the end.
#pragma once

#include <filesystem>

namespace fuzz {

// Empties the host folder behind drive C: and lays out afresh:
//   C:\WINDOWS\SYSTEM, C:\WINDOWS\TEMP        the machine's own folders
//   C:\work\a.txt (10 bytes), C:\work\b.bin (70,000 bytes), C:\work\sub\c.txt, C:\work\empty (a folder)
void ResetDrive(const std::filesystem::path& driveC);

// Removes a machine's temporary folder when the process ends normally: the machines of a run live
// as long as the process, so their folders would otherwise stay behind.
void RemoveAtExit(std::filesystem::path folder);

}  // namespace fuzz
