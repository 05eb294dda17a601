/*
 * Finds the program's and the Windows folder, empties the print-copy folder and decides from a
 * file's extension how the file may be handled. Every folder comes back without a trailing
 * backslash, so callers append "\\" and a name themselves. The extension tests share one path:
 * ExtensionOf cuts the text out, SafeExtension rejects characters that could alter a path or a
 * search, and only then is it compared or put into a file name.
 */
#include "orvex_folders.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "file_access.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/shell.h"
#include "win32/sync.h"

namespace orvex {
namespace {

constexpr std::string_view kProgramFileTypes[] = {"exe", "sys", "dll", "bat", "vxd", "com", "lib"};
constexpr std::string_view kProbeName = "~fake~";

// Strips every trailing backslash, so "C:\\" becomes "C:" and an empty string stays empty.
std::string WithoutTrailingBackslash(std::string folder) {
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

// Calls a Win32 "get a name" function with a buffer that grows until the whole name fits.
template <class Get>
std::string WholeName(Get get) {
  // Starts at MAX_PATH + 1 and doubles after each cut name. A result of 0 is the call's failure
  // and gives an empty string.
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = get(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A name that fits comes back shorter than the buffer; a cut one as long as it, or longer.
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool SafeExtension(std::string_view extension) {
  return std::none_of(extension.begin(), extension.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
  });
}

}  // namespace

std::string ProgramFolder() {
  const std::string file =
      WholeName([](LPSTR buffer, DWORD size) { return GetModuleFileNameA(nullptr, buffer, size); });
  const auto slash = file.rfind('\\');
  return slash == std::string::npos ? file : WithoutTrailingBackslash(file.substr(0, slash));
}

std::string WindowsFolder() {
  return WithoutTrailingBackslash(
      WholeName([](LPSTR buffer, DWORD size) { return GetWindowsDirectoryA(buffer, size); }));
}

std::string PrintCopyFolder() { return WindowsFolder() + "\\temp\\prnt_tmp"; }

void RemovePrintCopies(const OperationContext& context) {
  const std::string folder = PrintCopyFolder();
  WIN32_FIND_DATAA record{};
  const HANDLE search = FindFirstFileA(folder.c_str(), &record);
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  // Progress is switched off in a copy, so the caller's context keeps its own dialog.
  OperationContext quiet = context;
  quiet.progress = nullptr;
  context.state.CancelFlag = 0;
  FileAccess access(quiet);
  access.YesToAllReadOnly = 1;
  access.YesToAllSystem = 1;
  access.DeleteTree(kLocalSide, folder, "prnt_tmp", record, false);
}

std::optional<std::string> ExtensionOf(std::string_view path) {
  const auto componentStart = path.find_last_of("\\/:");
  // Looking at the last component only keeps a dot in a folder name out: "C:\\my.dir\\readme"
  // gives nothing, "a.tar.gz" gives "gz", and "name." gives an empty extension rather than none.
  const std::string_view name = componentStart == std::string_view::npos ? path : path.substr(componentStart + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

LONG IsOpenableExtension(std::string_view path) {
  const auto extension = ExtensionOf(path);
  if (!extension || !SafeExtension(*extension)) return 0;
  const std::string lower = Lower(*extension);
  const bool programFile =
      std::find(std::begin(kProgramFileTypes), std::end(kProgramFileTypes), lower) != std::end(kProgramFileTypes);
  // The conditional covers the whole "or": "SETUP.EXE" is lowered to "exe", found in the list and
  // gives 0.
  return programFile || win32::IsRunnableFileType(lower) ? 0 : 1;
}

LONG MakeAssociationProbe(std::string_view path, std::string& probe) {
  const auto extension = ExtensionOf(path);
  if (!extension || !SafeExtension(*extension)) return 0;
  const std::string windows = WindowsFolder();
  probe = windows + "\\" + std::string(kProbeName) + "." + *extension;

  WIN32_FIND_DATAA found{};
  const std::string pattern = windows + "\\" + std::string(kProbeName) + ".*";
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    return 1;
  }
  FindClose(search);
  // A probe left from another type is renamed, so "~fake~.txt" becomes "~fake~.doc" and no second
  // dummy piles up.
  const std::string existing = windows + "\\" + found.cFileName;
  if (existing == probe) return 1;
  return MoveFileA(existing.c_str(), probe.c_str()) ? 1 : 0;
}

}  // namespace orvex
