// MoveFileExA: a file replaces another in one rename, so a reader finds either the old file or the
// new one, never a partial file or none.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "attribute_store.h"
#include "host_entry.h"
#include "host_errors.h"
#include "win32/files.h"

using namespace win32::detail;

extern "C" {

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
  if (flags & ~MOVEFILE_REPLACE_EXISTING) return Fail(ERROR_INVALID_PARAMETER);
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileA(existingFileName, newFileName);
  auto source = Locate(existingFileName);
  if (!source) return FALSE;
  auto target = LocateBeside(*source, newFileName);
  if (!target) return FALSE;
  if (!source->exists) return FailMissing(*source);
  if (!target->exists || (source->info.st_dev == target->info.st_dev && source->info.st_ino == target->info.st_ino))
    return MoveFileA(existingFileName, newFileName);
  if (!source->isFile() || !target->isFile() || target->isRoot) return Fail(ERROR_ACCESS_DENIED);
  if (!(target->info.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);  // read-only stays
  if (source->info.st_dev != target->info.st_dev) return Fail(ERROR_NOT_SAME_DEVICE);
  const auto stored = ReadStoredAttributes(source->host, source->info.st_mode);
  if (rename(source->host.c_str(), target->host.c_str()) != 0) return FailWithErrno(errno);
  // Side-store records are kept by name: the replaced file's goes, the moved file's follows it.
  ForgetStoredAttributes(source->host);
  ForgetStoredAttributes(target->host);
  if (stored) WriteStoredAttributes(target->host, source->info.st_mode, *stored);
  return TRUE;
}

}  // extern "C"
