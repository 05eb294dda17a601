// Host errno values as Win32 error codes.
#include "host_errors.h"

#include <cerrno>

#include "handles.h"

namespace win32::detail {

// Several errno values share one Win32 code, so the mapping cannot be reversed: ENOSPC and EDQUOT
// both come out as ERROR_DISK_FULL. A nonzero value without a case becomes ERROR_GEN_FAILURE, so
// an unlisted failure is not taken for success.
DWORD ErrorFromErrno(int hostError) {
  switch (hostError) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:  // a symbolic link the layer does not follow
      return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

// The errno value arrives as an argument, so it is read before SetError runs. Passing 0 would set
// ERROR_SUCCESS and still return FALSE.
BOOL FailWithErrno(int hostError) { return Fail(ErrorFromErrno(hostError)); }

BOOL Fail(DWORD error) {
  SetError(error);
  return FALSE;
}

}  // namespace win32::detail
