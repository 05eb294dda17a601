// The INF calls: handles name parsed INF files of the calling thread's machine.
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "win32/files.h"
#include "win32/machine.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "winsys/setupapi_inf.h"

namespace {

struct OpenInf {
  std::string path;
  winsys::InfFile file;
};

struct InfHandles {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<OpenInf>> infs;
  // Moved on by 4 under the mutex and not given back on closing, so handles run 0x1F00, 0x1F04 and
  // so on, and a closed one does not come to name another file.
  std::uintptr_t next = 0x1F00;
};

InfHandles& Handles() { return win32::Machine::current().local<InfHandles>(); }

// Hands out shared ownership, so a file found here stays alive while in use even if another thread
// closes its handle meanwhile.
std::shared_ptr<OpenInf> Find(const void* inf) {
  auto& handles = Handles();
  std::lock_guard lock(handles.mutex);
  auto found = handles.infs.find(reinterpret_cast<std::uintptr_t>(inf));
  return found == handles.infs.end() ? nullptr : found->second;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A context holds just a handle and indexes, so it is checked afresh on each use. The returned
// line lives inside `inf`, which the caller must hold for as long as it reads the line.
const winsys::InfLine* LineOf(const INFCONTEXT* context, std::shared_ptr<OpenInf>& inf) {
  if (!context) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  inf = Find(context->Inf);
  if (!inf || context->Section >= inf->file.sections().size()) return SetLastError(ERROR_INVALID_HANDLE), nullptr;
  const auto& lines = inf->file.sections()[context->Section].lines;
  if (context->Line >= lines.size()) return SetLastError(ERROR_LINE_NOT_FOUND), nullptr;
  return &lines[context->Line];
}

// From line `from` of the context's section on, the first line with `key` (any line when null).
BOOL FindFrom(const std::shared_ptr<OpenInf>& inf, void* handle, UINT section, UINT from, LPCSTR key,
              PINFCONTEXT out) {
  // `section` must already be a valid index; `out` is written only on a match.
  const auto& lines = inf->file.sections()[section].lines;
  for (UINT i = from; i < lines.size(); ++i) {
    if (key && !winsys::SameInfName(lines[i].key, key)) continue;
    *out = INFCONTEXT{handle, handle, section, i};
    return TRUE;
  }
  return Fail(ERROR_LINE_NOT_FOUND);
}

BOOL GiveText(const std::string& text, LPSTR buffer, DWORD size, LPDWORD required) {
  // Counts the closing null, so "abc" needs 4 bytes. A null buffer with size 0 is a size query and
  // succeeds; a buffer that is too small gets nothing.
  const auto needed = static_cast<DWORD>(text.size() + 1);
  if (required) *required = needed;
  if (!buffer) return size == 0 ? TRUE : Fail(ERROR_INVALID_PARAMETER);
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, text.c_str(), needed);
  return TRUE;
}

// Reads and parses the INF at a full Windows path; nothing with the last error set.
std::optional<winsys::InfFile> LoadInf(const std::string& windowsPath, int* errorLine) {
  auto host = win32::ResolvePath(windowsPath);
  if (!host) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(*host, error)) return SetLastError(ERROR_FILE_NOT_FOUND), std::nullopt;
  // Checked before reading, so that an oversized file is not loaded into memory first.
  if (std::filesystem::file_size(*host, error) > winsys::kMaxInfBytes)
    return SetLastError(ERROR_BAD_SECTION_NAME_LINE), std::nullopt;
  std::ifstream in(*host, std::ios::binary);
  if (!in) return SetLastError(ERROR_ACCESS_DENIED), std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = winsys::InfFile::Parse(text, errorLine);
  if (!parsed) SetLastError(ERROR_BAD_SECTION_NAME_LINE);
  return parsed;
}

// Parsing removed the quotes, so the fields a and "b,c" come out as a,b,c; SetupGetStringFieldA
// keeps them apart.
std::string Joined(const std::vector<std::string>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + fields[i];
  return text;
}

}  // namespace

namespace winsys {

std::string InfFilePath(HINF inf) {
  auto open = Find(inf);
  return open ? open->path : std::string();
}

std::optional<InfFile> ReadInfFile(const std::string& windowsPath) { return LoadInf(windowsPath, nullptr); }

}  // namespace winsys

extern "C" {

HINF SetupOpenInfFileA(LPCSTR fileName, LPCSTR, DWORD, UINT* errorLine) {
  if (errorLine) *errorLine = 0;
  if (!fileName || !*fileName) return SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  std::string path = fileName;
  // A bare name is looked for in the "inf" folder of the Windows directory; a slash, backslash or
  // colon makes it a path to normalize as given.
  if (path.find_first_of("\\/:") == std::string::npos) {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    path = win32::JoinPath(win32::JoinPath(windows, "inf"), path);
  }
  auto full = win32::NormalizePath(path);
  if (!full) return SetLastError(ERROR_INVALID_NAME), INVALID_HANDLE_VALUE;
  int line = 0;
  // Reading and parsing come before the lock, so a slow file does not hold up calls on other
  // handles.
  auto parsed = LoadInf(*full, &line);
  if (!parsed) {
    if (errorLine) *errorLine = static_cast<UINT>(line);
    return INVALID_HANDLE_VALUE;
  }
  auto& handles = Handles();
  std::lock_guard lock(handles.mutex);
  const std::uintptr_t number = handles.next;
  handles.next += 4;
  // Each open stores its own parsed copy, so a file opened twice has two handles to close, and
  // later changes on disk do not show through either.
  handles.infs.emplace(number, std::make_shared<OpenInf>(OpenInf{*full, std::move(*parsed)}));
  return reinterpret_cast<HINF>(number);
}

void SetupCloseInfFile(HINF inf) {
  auto& handles = Handles();
  std::lock_guard lock(handles.mutex);
  handles.infs.erase(reinterpret_cast<std::uintptr_t>(inf));
}

BOOL SetupFindFirstLineA(HINF inf, LPCSTR section, LPCSTR key, PINFCONTEXT context) {
  if (!section || !context) return Fail(ERROR_INVALID_PARAMETER);
  auto open = Find(inf);
  if (!open) return Fail(ERROR_INVALID_HANDLE);
  const auto& sections = open->file.sections();
  // The first match is enough, because the parser merges sections of the same name. A missing
  // section and a missing key give different errors.
  for (UINT i = 0; i < sections.size(); ++i)
    if (winsys::SameInfName(sections[i].name, section)) return FindFrom(open, inf, i, 0, key, context);
  return Fail(ERROR_SECTION_NOT_FOUND);
}

BOOL SetupFindNextLine(const INFCONTEXT* in, PINFCONTEXT out) {
  std::shared_ptr<OpenInf> inf;
  if (!LineOf(in, inf) || !out) return FALSE;
  // The fields of `in` are passed by value, so `in` and `out` may be the same record and a caller
  // can step in place.
  return FindFrom(inf, in->Inf, in->Section, in->Line + 1, nullptr, out);
}

BOOL SetupFindNextMatchLineA(const INFCONTEXT* in, LPCSTR key, PINFCONTEXT out) {
  std::shared_ptr<OpenInf> inf;
  if (!LineOf(in, inf) || !out) return FALSE;
  return FindFrom(inf, in->Inf, in->Section, in->Line + 1, key, out);
}

DWORD SetupGetFieldCount(const INFCONTEXT* context) {
  std::shared_ptr<OpenInf> inf;
  const auto* line = LineOf(context, inf);
  if (!line) return 0;
  // A line can have no fields, for example one holding just "", so 0 alone does not mean failure;
  // the cleared last error tells the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(line->fields.size());
}

BOOL SetupGetStringFieldA(const INFCONTEXT* context, DWORD index, LPSTR buffer, DWORD size, LPDWORD required) {
  std::shared_ptr<OpenInf> inf;
  const auto* line = LineOf(context, inf);
  if (!line) return FALSE;
  // Fields count from 1 and index 0 is the key: for "K = a, b", 0 gives K, 2 gives b and 3 fails.
  if (index > line->fields.size()) return Fail(ERROR_INVALID_PARAMETER);
  return GiveText(index == 0 ? line->key : line->fields[index - 1], buffer, size, required);
}

BOOL SetupGetLineTextA(const INFCONTEXT* context, HINF inf, LPCSTR section, LPCSTR key, LPSTR buffer, DWORD size,
                       LPDWORD required) {
  INFCONTEXT found;
  // A given context decides alone; inf, section and key matter only without one.
  if (!context) {
    if (!SetupFindFirstLineA(inf, section, key, &found)) return FALSE;
    context = &found;
  }
  std::shared_ptr<OpenInf> open;
  const auto* line = LineOf(context, open);
  if (!line) return FALSE;
  return GiveText(Joined(line->fields), buffer, size, required);
}

BOOL SetupDiGetActualSectionToInstallA(HINF inf, LPCSTR section, LPSTR buffer, DWORD size, LPDWORD required,
                                       LPSTR* extension) {
  if (!section) return Fail(ERROR_INVALID_PARAMETER);
  auto open = Find(inf);
  if (!open) return Fail(ERROR_INVALID_HANDLE);
  const std::string actual = open->file.actualSection(section);
  const std::size_t base = std::strlen(section);
  if (!GiveText(actual, buffer, size, required)) return FALSE;
  // actualSection appends to the name unchanged, so the suffix starts at the length of `section`:
  // "Install" and "Install.NT" give buffer + 7. Without a buffer or a decoration it is null.
  if (extension) *extension = buffer && base < actual.size() ? buffer + base : nullptr;
  return TRUE;
}

}  // extern "C"
