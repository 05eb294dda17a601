// GetPrivateProfileStringA and friends over ProfileFile, on the calling thread's machine.
#include "win32/profile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "handles.h"
#include "host_text_file.h"
#include "profile_file.h"
#include "win32/machine.h"
#include "win32/paths.h"

namespace win32::detail {
namespace {

// One reader or writer of profile files at a time: a write is read, edit, replace.
std::mutex& profileLock() {
  static std::mutex lock;
  return lock;
}

// A bare file name lives in the Windows folder; anything else is a path on the machine.
std::optional<std::filesystem::path> hostFileOf(LPCSTR fileName) {
  if (fileName == nullptr || *fileName == '\0') {
    SetError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  const std::string_view name(fileName);
  if (name.find_first_of("\\/:") == std::string_view::npos)
    return ResolvePath(JoinPath(Machine::current().settings().windowsDirectory, name));
  return ResolvePath(name);
}

// The file's profile, empty when the file is missing or unreadable; `error` says which.
ProfileFile readProfile(const std::filesystem::path& file, DWORD& error) {
  std::string text;
  error = ReadTextFile(file, text);
  return error == ERROR_SUCCESS ? ProfileFile(text) : ProfileFile();
}

// Copies names as a list of NUL-terminated strings ended by one more NUL. A list that does not
// fit is cut at size - 2 and still ends in two NULs; the result is then size - 2.
DWORD copyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  std::string list;
  for (const auto& name : names) list.append(name).push_back('\0');
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    if (list.empty()) buffer[1] = '\0';
    return static_cast<DWORD>(list.size());
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  SetError(ERROR_MORE_DATA);
  return size - 2;
}

// Copies at most size - 1 bytes and a NUL; the result is the number of bytes copied.
DWORD copyText(std::string_view text, LPSTR buffer, DWORD size) {
  const std::size_t length = std::min<std::size_t>(text.size(), size - 1);
  if (length > 0) std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  if (length < text.size()) SetError(ERROR_MORE_DATA);
  return static_cast<DWORD>(length);
}

// A value written between matching quotes is read without them.
std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::string_view withoutTrailingBlanks(std::string_view text) {
  const auto last = text.find_last_not_of(" \t");
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// Text that would break the file's line structure is refused before anything is written.
bool writableNames(LPCSTR section, LPCSTR key, LPCSTR value) {
  auto holds = [](LPCSTR text, const char* bad) { return text && std::strpbrk(text, bad) != nullptr; };
  if (holds(section, "]\r\n") || holds(key, "=\r\n") || holds(value, "\r\n")) return false;
  if (key && (*key == '\0' || *key == '[' || *key == ';')) return false;
  return true;
}

// Leading blanks, a sign and decimal digits; no digits read as 0.
LONG leadingNumber(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string_view::npos) return 0;
  const bool negative = text[at] == '-';
  if (text[at] == '-' || text[at] == '+') ++at;
  std::int64_t number = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    number = std::min<std::int64_t>(number * 10 + (text[at] - '0'), std::int64_t{1} << 32);
  number = negative ? -number : number;
  return static_cast<LONG>(std::clamp<std::int64_t>(number, std::numeric_limits<LONG>::min(),
                                                    std::numeric_limits<LONG>::max()));
}

}  // namespace
}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

DWORD GetPrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue, LPSTR returnedString,
                               DWORD size, LPCSTR fileName) {
  if (returnedString == nullptr || size == 0) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  returnedString[0] = '\0';
  const auto file = hostFileOf(fileName);
  if (!file) return 0;
  DWORD readError = ERROR_SUCCESS;
  std::unique_lock lock(profileLock());
  const ProfileFile profile = readProfile(*file, readError);
  lock.unlock();
  SetError(readError);
  if (appName == nullptr) return copyList(profile.sections(), returnedString, size);
  if (keyName == nullptr) return copyList(profile.keys(appName), returnedString, size);
  if (const auto value = profile.value(appName, keyName)) return copyText(unquoted(*value), returnedString, size);
  return copyText(withoutTrailingBlanks(defaultValue ? defaultValue : ""), returnedString, size);
}

UINT GetPrivateProfileIntA(LPCSTR appName, LPCSTR keyName, int defaultValue, LPCSTR fileName) {
  if (appName == nullptr || keyName == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(defaultValue);
  }
  const auto file = hostFileOf(fileName);
  if (!file) return static_cast<UINT>(defaultValue);
  DWORD readError = ERROR_SUCCESS;
  std::unique_lock lock(profileLock());
  const ProfileFile profile = readProfile(*file, readError);
  lock.unlock();
  SetError(readError);
  const auto value = profile.value(appName, keyName);
  if (!value || unquoted(*value).empty()) return static_cast<UINT>(defaultValue);
  return static_cast<UINT>(leadingNumber(unquoted(*value)));
}

BOOL WritePrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR value, LPCSTR fileName) {
  if (appName == nullptr) {
    // All null asks to flush a cache; there is none, every write reaches the file at once.
    if (keyName == nullptr && value == nullptr) return TRUE;
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!writableNames(appName, keyName, value)) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto file = hostFileOf(fileName);
  if (!file) return FALSE;

  std::lock_guard lock(profileLock());
  DWORD readError = ERROR_SUCCESS;
  ProfileFile profile = readProfile(*file, readError);
  if (readError != ERROR_SUCCESS && readError != ERROR_FILE_NOT_FOUND) {
    SetError(readError);  // never replace a file we could not read: its content would be lost
    return FALSE;
  }
  const bool changed = keyName == nullptr ? profile.removeSection(appName)
                       : value == nullptr ? profile.removeKey(appName, keyName)
                                          : (profile.set(appName, keyName, value), true);
  if (!changed) return TRUE;
  const DWORD error = ReplaceTextFile(*file, profile.text());
  if (error != ERROR_SUCCESS) {
    SetError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    return FALSE;
  }
  SetError(ERROR_SUCCESS);
  return TRUE;
}

}  // extern "C"
