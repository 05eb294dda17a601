/*
 * Folds ASCII letters to lower case so that identifiers can be compared and the cable recognised
 * whatever their case, and builds paths below the Windows folder. SameText and NamesCable both
 * rest on Lower.
 */
#include "cable_names.h"

#include "win32/files.h"

namespace nicsetup {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool SameText(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

bool NamesCable(std::string_view text) {
  // The vendor and product constants are lower case, so an unfolded text would miss them.
  const std::string lower = Lower(text);
  return lower.find(kCableVendor) != std::string::npos && lower.find(kCableProduct) != std::string::npos;
}

std::string UnderWindows(std::string_view tail) {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  return std::string(windows) + std::string(tail);
}

}  // namespace nicsetup
