// The settings: five numbers in "KVRMX.ini" in the Windows folder, read at start and written at
// exit; the title and version from the read-only "KVRMX.ini" in the program folder. Both files are
// edited by hand, so whatever a key holds that is not a clean value gives the key's default.
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "orvex_app.h"
#include "orvex_folders.h"
#include "orvex_resources.h"
#include "win32/profile.h"
#include "winsys/utf16.h"

namespace orvex {
namespace {

constexpr const char* kSection = "Application";
constexpr const char* kFileName = "KVRMX.ini";
constexpr std::size_t kLongestValue = 4096;
constexpr std::size_t kLongestTitle = 255;

std::string SettingsFile() { return WindowsFolder() + "\\" + kFileName; }
std::string ProgramSettingsFile() { return ProgramFolder() + "\\" + kFileName; }

// The key's text, when it is there, not empty, fits in 4 KiB and is UTF-8. A file whose folder is
// missing answers nothing, not even the default: that is the default too.
std::optional<std::string> ReadText(const std::string& file, const char* key) {
  std::vector<char> buffer(kLongestValue + 2);
  const char* const missing = "\x01";
  const DWORD length = GetPrivateProfileStringA(kSection, key, missing, buffer.data(),
                                                static_cast<DWORD>(buffer.size()), file.c_str());
  std::string text(buffer.data(), length);
  if (text.empty() || text == missing || length > kLongestValue || !winsys::IsValidUtf8(text)) return std::nullopt;
  return text;
}

LONG ReadNumber(const std::string& file, const char* key, LONG fallback) {
  const auto text = ReadText(file, key);
  if (!text) return fallback;
  LONG value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  return error == std::errc() && end == text->data() + text->size() && !text->empty() ? value : fallback;
}

// At most 255 bytes, never ending inside a character.
std::string CutTitle(std::string title) {
  if (title.size() <= kLongestTitle) return title;
  std::size_t end = kLongestTitle;
  while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
  title.resize(end);
  return title;
}

}  // namespace

void COrvexApp::LoadSettings() {
  const std::string file = SettingsFile();
  SystemSuspend = ReadNumber(file, "SystemSuspend", 0);
  ReadOnly = ReadNumber(file, "ReadOnly", 1);
  Hidden = ReadNumber(file, "Hidden", 1);
  Archive = ReadNumber(file, "Archive", 1);
  System = ReadNumber(file, "System", 1);
  const std::string programFile = ProgramSettingsFile();
  Title = CutTitle(ReadText(programFile, "Title").value_or(kDefaultTitle));
  Version = CutTitle(ReadText(programFile, "Version").value_or("None"));
  CableIndex = 0;
}

void COrvexApp::SaveSettings() {
  const std::string file = SettingsFile();
  const std::pair<const char*, LONG> values[] = {
      {"SystemSuspend", SystemSuspend}, {"ReadOnly", ReadOnly}, {"Hidden", Hidden}, {"Archive", Archive}, {"System", System}};
  for (const auto& [key, value] : values)
    WritePrivateProfileStringA(kSection, key, std::to_string(value).c_str(), file.c_str());
}

}  // namespace orvex
