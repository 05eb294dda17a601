// The kinds of file that ShellExecuteA never hands to the desktop: opening them would run them.
#include <algorithm>
#include <cctype>
#include <string>

#include "win32/shell.h"

namespace win32 {
namespace {

constexpr std::string_view kRunnableTypes[] = {
    "exe", "com", "bat", "cmd", "scr", "pif", "vbs", "vbe", "js",      "jse", "wsf", "wsh", "hta",
    "msi", "msp", "cpl", "lnk", "reg", "jar", "ps1", "sh",  "desktop", "appimage", "run"};

}  // namespace

bool IsRunnableFileType(std::string_view extension) {
  std::string lower(extension);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(kRunnableTypes), std::end(kRunnableTypes), lower) != std::end(kRunnableTypes);
}

}  // namespace win32
