// Copying a result string into a caller's buffer the way the Win32 "get a path" calls do.
#pragma once

#include <cstring>
#include <string_view>

#include "win32/types.h"

namespace win32::detail {

// Copies `text` and its NUL when they fit in `size` bytes and returns the length without the NUL;
// otherwise leaves the buffer alone and returns the size needed, NUL included.
inline DWORD CopyOut(std::string_view text, DWORD size, LPSTR buffer) {
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return static_cast<DWORD>(text.size());
}

}  // namespace win32::detail
