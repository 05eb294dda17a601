// A small read-only registry key: open for enumerating sub-keys and querying values.
#pragma once

#include <string>

#include "win32/types.h"
#include "winsys/winreg.h"

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() { Close(); }
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // Closes any key held before; a failure records the error.
  BOOL Open(HKEY root, const std::string& path);
  BOOL Close();
  // `size` holds the buffer's size and receives the value's.
  BOOL QueryValue(LPCSTR name, LPBYTE buffer, DWORD& size);
  // A REG_SZ or REG_EXPAND_SZ of at most size - 1 bytes, always terminated; the buffer is emptied
  // first and stays empty on failure (a value that does not fit, or of another type, fails).
  BOOL QueryStringValue(LPCSTR name, LPSTR buffer, DWORD size, LONG* error = nullptr);
  // The name of sub-key `index` (at most 255 characters), or "" when there is none.
  std::string EnumSubKey(DWORD index);
  BOOL QueryInfo();

  HKEY m_hKey = nullptr;
  LONG m_lLastError = ERROR_SUCCESS;
  DWORD m_dwSubKeys = 0;
  DWORD m_dwMaxSubKeyLen = 0;
  DWORD m_dwValues = 0;
  DWORD m_dwMaxValueNameLen = 0;
  DWORD m_dwMaxValueLen = 0;

 private:
  BOOL Record(LONG result);
};

// Reads a REG_SZ or REG_EXPAND_SZ value of at most size - 1 bytes into `buffer` and terminates it.
// Any other type, or a value that does not fit, fails (ERROR_INVALID_DATA, ERROR_MORE_DATA) and
// leaves the buffer empty. `size` must be at least 1.
LONG ReadStringValue(HKEY key, LPCSTR name, LPSTR buffer, DWORD size);
