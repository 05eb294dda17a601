// Registered device-name families and the handles of open devices.
#include "devices.h"

#include <mutex>
#include <string>
#include <vector>

#include "win32/files.h"

namespace win32 {
namespace {

struct DeviceFamily {
  std::string key;
  DeviceNameMatcher matches;
  DeviceOpener open;
};

// `mutex` guards `families`, whose order is the order in which names are tried.
struct Registry {
  std::mutex mutex;
  std::vector<DeviceFamily> families;
};

Registry& TheRegistry() {
  static auto* registry = new Registry;  // never destroyed: late opens during exit stay safe
  return *registry;
}

}  // namespace

BOOL DeviceFile::Control(DWORD, const void*, DWORD, void*, DWORD, DWORD* returned) {
  if (returned) *returned = 0;
  detail::SetError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

// The first registration of a family stays and a repeated one is ignored. `family` serves only to
// spot repeats; `matches` decides which names belong to it. It runs under the registry lock, so it
// must not register names itself.
void RegisterDeviceNames(std::string_view family, DeviceNameMatcher matches, DeviceOpener open) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  for (const auto& known : registry.families)
    if (known.key == family) return;
  registry.families.push_back({std::string(family), std::move(matches), std::move(open)});
}

// The shared pointer keeps the device alive for its user even if the handle is closed meanwhile.
std::shared_ptr<DeviceFile> DeviceFromHandle(HANDLE handle) {
  auto device = detail::LookupHandleAs<detail::DeviceObject>(handle);
  if (!device) {
    detail::SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return device->file;
}

namespace detail {

// Nothing means that no family claims the name, so the caller may look elsewhere.
// INVALID_HANDLE_VALUE means that a family claimed it but its opener returned no device; the error
// is then left as the opener set it.
std::optional<HANDLE> OpenDeviceByName(const DeviceOpenRequest& request) {
  DeviceOpener open;
  {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& family : registry.families)
      if (family.matches(request.name)) {
        // Copied, because another registration may move the list's elements once the lock is
        // released.
        open = family.open;
        break;
      }
  }
  if (!open) return std::nullopt;
  // Opened outside the registry lock: an open may take its time (a device that is slow to answer).
  auto file = open(request);
  if (!file) return INVALID_HANDLE_VALUE;
  SetError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<DeviceObject>(std::move(file)));
}

// Nothing means the handle stands for no open device, which differs from FALSE, a read that the
// device itself failed.
std::optional<BOOL> ReadDevice(HANDLE handle, void* buffer, DWORD count, DWORD* done) {
  auto device = LookupHandleAs<DeviceObject>(handle);
  if (!device) return std::nullopt;
  return device->file->Read(buffer, count, done);
}

std::optional<BOOL> WriteDevice(HANDLE handle, const void* buffer, DWORD count, DWORD* done) {
  auto device = LookupHandleAs<DeviceObject>(handle);
  if (!device) return std::nullopt;
  return device->file->Write(buffer, count, done);
}

}  // namespace detail
}  // namespace win32

extern "C" BOOL DeviceIoControl(HANDLE handle, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                                LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED) {
  auto object = win32::detail::LookupHandle(handle);
  if (!object) {
    win32::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto device = std::dynamic_pointer_cast<win32::detail::DeviceObject>(object);
  // An open handle of another kind is a wrong request, not a bad handle, so it gets a different
  // error from the one above.
  if (!device) {
    if (bytesReturned) *bytesReturned = 0;
    win32::detail::SetError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  return device->file->Control(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, bytesReturned);
}
