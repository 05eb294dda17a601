// The process's handle table: a HANDLE is a key into it, so a stale or foreign handle is detected
// (ERROR_INVALID_HANDLE) instead of being dereferenced.
#pragma once

#include <memory>

#include "win32/types.h"

namespace win32::detail {

// Anything a HANDLE can name: files, find searches, events, mutexes, semaphores, threads.
// Closing the last handle destroys the object, which releases what it holds.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// nullptr for INVALID_HANDLE_VALUE, null, unknown or closed handles.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// False when the handle was not open.
bool RemoveHandle(HANDLE handle);

// Thread-local last error, as GetLastError reads it.
void SetError(DWORD error);

}  // namespace win32::detail
