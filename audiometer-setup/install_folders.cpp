/*
 * Names the folders setup reads from and writes to, and judges typed names before anything is made
 * from them. The machine's folders come through ReadFolder, the typed names are cut up by Parts.
 * Mind the optionals: an empty one means failure from the folder readers but acceptance from the
 * two checks.
 */
#include "install_folders.h"

#include <cctype>
#include <vector>

#include "formkit/file_routines.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace audiometer_setup {
namespace {

// Asks once for the length and once for the text, so no name is cut at a fixed room.
template <class Call>
std::optional<std::string> ReadFolder(Call call) {
  const auto needed = call(nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::string text(needed, '\0');
  const auto length = call(text.data(), needed);
  // The first call counts the terminating null, the second does not: for "C:\Windows" needed is 11
  // and length 10. A length of needed or more means the folder changed to a longer one between the
  // calls, so the text was not filled in.
  if (length == 0 || length >= needed) return std::nullopt;
  text.resize(length);
  return text;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits at both separators and keeps empty parts: "a//b" gives "a", "" and "b", a trailing
// separator gives an empty last part, and empty input gives one empty part.
std::vector<std::string_view> Parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::optional<std::string> WorkingFolder() {
  return ReadFolder([](LPSTR buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
}

std::optional<std::string> WindowsFolder() {
  return ReadFolder([](LPSTR buffer, UINT size) { return GetWindowsDirectoryA(buffer, size); });
}

std::optional<std::string> SystemFolder() {
  return ReadFolder([](LPSTR buffer, UINT size) { return GetSystemDirectoryA(buffer, size); });
}

std::string DistributionSource(const std::string& workingFolder, const std::string& file) {
  // A full path below a root has at least four characters, as "C:\a" has, so a shorter one is the
  // root and already ends in its separator.
  return workingFolder + (workingFolder.size() < 4 ? "res/" : "\\res/") + file;
}

std::string StartMenuGroupFolder(const std::string& windowsFolder, const std::string& group) {
  return windowsFolder + "\\Start Menu\\Programs\\" + group;
}

std::optional<std::string> GroupNameProblem(std::string_view group) {
  if (group.empty()) return "the name is empty";
  if (group.find(':') != std::string_view::npos) return "a group cannot name a drive";
  if (IsSeparator(group.front())) return "a group cannot start with \\";
  for (std::string_view part : Parts(group)) {
    // Without this, a group such as "a\..\..\b" would put its folder outside Programs.
    if (part == "." || part == "..") return "a group cannot climb with \".\" or \"..\"";
    if (!win32::IsValidWindowsName(part))
      return "Windows cannot hold \"" + std::string(part) + "\" as a folder name (it may hold none of : * ? \" < > |)";
  }
  return std::nullopt;
}

std::optional<std::string> DestinationProblem(std::string_view folder) {
  const std::string text(folder);
  const bool full = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
                    IsSeparator(text[2]);
  if (!full) return "the folder must be a full path such as C:\\Windows\\Desktop\\Kestra Mk1 Tymp";
  // DRIVE_UNKNOWN is 0 and DRIVE_NO_ROOT_DIR is 1, so the comparison refuses both.
  if (GetDriveTypeA(text.substr(0, 3).c_str()) <= DRIVE_NO_ROOT_DIR) return "drive " + text.substr(0, 2) + " is not there";
  const auto parts = Parts(std::string_view(text).substr(3));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Only the last part may be empty: "C:\Kestra\" and the bare root "C:\" pass here, while the
    // empty middle part of "C:\a\\b" still goes to the name check.
    const bool trailing = i + 1 == parts.size() && parts[i].empty();
    if (!trailing && !win32::IsValidWindowsName(parts[i]))
      return "Windows cannot hold \"" + std::string(parts[i]) + "\" as a folder name";
  }
  if (formkit::ExpandFileName(text).empty()) return "the path is too long";
  return std::nullopt;
}

}  // namespace audiometer_setup
