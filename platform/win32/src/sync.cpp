// Creating, signalling and releasing events, mutexes and semaphores.
//
// A name makes an object shared on its machine: the same name on one machine opens the same object
// (ERROR_ALREADY_EXISTS), on another machine it is another object. The name lives while a handle to
// the object is open.
#include <map>
#include <string>

#include "sync_objects.h"
#include "win32/machine.h"
#include "win32/sync.h"

namespace win32::detail {
namespace {

struct NamedObjects {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<Waitable>> objects;
};

// `make` runs only when no object of that name exists yet.
template <class T, class Make>
HANDLE createObject(LPCSTR name, Make make) {
  if (name == nullptr || *name == '\0') {
    HANDLE handle = InsertHandle(make());
    SetError(ERROR_SUCCESS);
    return handle;
  }
  auto& named = Machine::current().local<NamedObjects>();
  std::lock_guard lock(named.mutex);
  if (auto existing = named.objects[name].lock()) {
    auto same = std::dynamic_pointer_cast<T>(existing);
    if (!same) {
      SetError(ERROR_INVALID_HANDLE);  // the name belongs to an object of another kind
      return nullptr;
    }
    HANDLE handle = InsertHandle(same);
    SetError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  std::erase_if(named.objects, [](const auto& entry) { return entry.second.expired(); });
  std::shared_ptr<T> object = make();
  named.objects[name] = object;
  HANDLE handle = InsertHandle(object);
  SetError(ERROR_SUCCESS);
  return handle;
}

template <class T>
std::shared_ptr<T> objectOf(HANDLE handle) {
  auto object = LookupHandleAs<T>(handle);
  if (!object) SetError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace
}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR name) {
  return createObject<EventObject>(
      name, [&] { return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE); });
}

BOOL SetEvent(HANDLE event) {
  auto object = objectOf<EventObject>(event);
  if (!object) return FALSE;
  object->set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto object = objectOf<EventObject>(event);
  if (!object) return FALSE;
  object->reset();
  return TRUE;
}

HANDLE CreateMutexA(SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCSTR name) {
  // An existing named mutex keeps its owner: the initial-owner wish applies to a new one only.
  return createObject<MutexObject>(name, [&] {
    auto mutex = std::make_shared<MutexObject>();
    if (initialOwner) mutex->takeInitialOwnership();
    return mutex;
  });
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = objectOf<MutexObject>(mutex);
  if (!object) return FALSE;
  if (!object->release()) {
    SetError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES*, LONG initialCount, LONG maximumCount, LPCSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return createObject<SemaphoreObject>(
      name, [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  auto object = objectOf<SemaphoreObject>(semaphore);
  if (!object) return FALSE;
  if (releaseCount <= 0) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG previous = 0;
  const bool released = object->release(releaseCount, previous);
  if (previousCount) *previousCount = previous;
  if (!released) {
    SetError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
