// GetFileAttributesA / SetFileAttributesA.
#include <sys/stat.h>

#include "attribute_store.h"
#include "host_entry.h"
#include "win32/files.h"

using namespace win32::detail;

namespace {

// Entries Windows cannot hold (devices, pipes, sockets) are treated as absent, as listings do.
bool Reachable(const HostEntry& entry) {
  const mode_t mode = entry.info.st_mode;
  return entry.exists && (S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode));
}

}  // namespace

extern "C" {

DWORD GetFileAttributesA(LPCSTR fileName) {
  auto entry = Locate(fileName);
  if (!entry) return INVALID_FILE_ATTRIBUTES;
  if (!Reachable(*entry)) {
    FailMissing(*entry);
    return INVALID_FILE_ATTRIBUTES;
  }
  return EntryAttributes(entry->host, entry->info.st_mode);
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes) {
  auto entry = Locate(fileName);
  if (!entry) return FALSE;
  if (!Reachable(*entry)) return FailMissing(*entry);
  return ApplyAttributes(entry->host, entry->info.st_mode, fileAttributes);
}

}  // extern "C"
