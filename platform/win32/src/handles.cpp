// The handle table and the thread's last error.
#include "handles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "current_thread.h"
#include "thread_object.h"
#include "win32/sync.h"

namespace win32::detail {
namespace {

// Keys are never reused, so a handle closed long ago cannot name a newer object by accident.
// They start well above 0 and step by 4 as Windows handles do; -1 and -2 stay free.
constexpr std::uintptr_t kFirstKey = 0x100;
constexpr std::uintptr_t kKeyStep = 4;

struct HandleTable {
  std::mutex mutex;
  std::uintptr_t nextKey = kFirstKey;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
};

HandleTable& Table() {
  // Never destroyed: threads may still close handles while the process exits.
  static auto* table = new HandleTable;
  return *table;
}

thread_local DWORD lastError = ERROR_SUCCESS;

std::uintptr_t KeyOf(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t key = table.nextKey;
  table.nextKey += kKeyStep;
  table.objects.emplace(key, std::move(object));
  return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  if (handle == CurrentThreadPseudoHandle()) return CurrentThreadObject();
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(KeyOf(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> released;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(KeyOf(handle));
    if (it == table.objects.end()) return false;
    released = std::move(it->second);
    table.objects.erase(it);
  }
  // The object's destructor runs here, outside the table lock: it may close handles of its own.
  return true;
}

void SetError(DWORD error) { lastError = error; }

}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

BOOL CloseHandle(HANDLE handle) {
  // Closing the pseudo handle of the current thread is allowed and does nothing.
  if (handle == CurrentThreadPseudoHandle()) return TRUE;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !RemoveHandle(handle)) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD errorCode) { lastError = errorCode; }

}  // extern "C"
