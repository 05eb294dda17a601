// The folders setup works with, read at their full length, and the checks of the folder and group
// names a user types.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace audiometer_setup {

// The machine's current folder (where the distribution lies), Windows folder and system folder;
// nothing when the machine cannot say (a program started outside every drive has no current folder).
std::optional<std::string> WorkingFolder();
std::optional<std::string> WindowsFolder();
std::optional<std::string> SystemFolder();

// Where a distribution file is read from: the working folder + "\res/" + file, or + "res/" + file
// when the working folder is a drive root such as "C:\".
std::string DistributionSource(const std::string& workingFolder, const std::string& file);

// The start-menu group folder: the Windows folder + "\Start Menu\Programs\" + group.
std::string StartMenuGroupFolder(const std::string& windowsFolder, const std::string& group);

// Why a typed group name cannot be used (empty, a drive, a leading separator, "." or ".." parts,
// characters Windows cannot hold); nothing when it can. Inner separators make nested groups.
std::optional<std::string> GroupNameProblem(std::string_view group);

// Why a typed destination cannot be used: it must be a full path on a mapped drive whose parts
// Windows can hold; nothing when it can.
std::optional<std::string> DestinationProblem(std::string_view folder);

}  // namespace audiometer_setup
