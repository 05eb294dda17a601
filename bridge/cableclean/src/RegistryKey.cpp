/*
 * Wraps the registry calls so that each result goes through Record, which keeps the code in
 * m_lLastError and turns it into TRUE or FALSE. Open has to succeed first; without a key the other
 * methods return FALSE or an empty string and leave m_lLastError as it was.
 */
#include "cableclean/RegistryKey.h"

BOOL CRegistryKey::Record(LONG result) {
  m_lLastError = result;
  return result == ERROR_SUCCESS;
}

BOOL CRegistryKey::Open(HKEY root, const std::string& path) {
  Close();
  HKEY key = nullptr;
  if (!Record(RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key))) return FALSE;
  m_hKey = key;
  return TRUE;
}

BOOL CRegistryKey::Close() {
  if (!m_hKey) return FALSE;
  const LONG result = RegCloseKey(m_hKey);
  // Cleared even when closing failed, so the destructor or the next Open does not close the handle
  // twice.
  m_hKey = nullptr;
  return Record(result);
}

BOOL CRegistryKey::QueryValue(LPCSTR name, LPBYTE buffer, DWORD& size) {
  if (!m_hKey) return FALSE;
  return Record(RegQueryValueExA(m_hKey, name, nullptr, nullptr, buffer, &size));
}

BOOL CRegistryKey::QueryStringValue(LPCSTR name, LPSTR buffer, DWORD size, LONG* error) {
  if (!buffer || size == 0) return FALSE;
  buffer[0] = '\0';
  if (!m_hKey) return FALSE;
  const BOOL done = Record(ReadStringValue(m_hKey, name, buffer, size));
  if (error) *error = m_lLastError;
  return done;
}

std::string CRegistryKey::EnumSubKey(DWORD index) {
  if (!m_hKey) return {};
  char name[256];
  DWORD size = sizeof name;
  // On input the size counts the terminator, on return it does not, so it is the exact length of
  // the name.
  if (!Record(RegEnumKeyExA(m_hKey, index, name, &size, nullptr, nullptr, nullptr, nullptr))) return {};
  return std::string(name, size);
}

BOOL CRegistryKey::QueryInfo() {
  if (!m_hKey) return FALSE;
  return Record(RegQueryInfoKeyA(m_hKey, nullptr, nullptr, nullptr, &m_dwSubKeys, &m_dwMaxSubKeyLen, nullptr,
                                 &m_dwValues, &m_dwMaxValueNameLen, &m_dwMaxValueLen, nullptr, nullptr));
}

LONG ReadStringValue(HKEY key, LPCSTR name, LPSTR buffer, DWORD size) {
  buffer[0] = '\0';
  DWORD type = REG_NONE;
  DWORD length = size - 1;  // room for the terminator we add
  const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &length);
  if (result != ERROR_SUCCESS) {
    buffer[0] = '\0';
    return result;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    buffer[0] = '\0';
    return ERROR_INVALID_DATA;
  }
  // At most size - 1 bytes were read, so this index is inside the buffer. A value stored without a
  // terminator, nine bytes of "kvrmx.sys", gets one at index 9.
  buffer[length] = '\0';
  return ERROR_SUCCESS;
}
