// The service calls: the per-machine callback and the table of open connections.
#include "service.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "call.h"
#include "link.h"
#include "transfer/transfer.h"
#include "win32/devices.h"
#include "win32/sync.h"

namespace transfer::detail {
namespace {

// Turns the connection handles that programs hold into shared links, and delivers link events to
// the callback registered for a machine. Opening a connection stores its link under a fresh
// number, later calls find it through LinkOf, and closing takes it out. Each callback slot has its
// own mutex, apart from the table's, and lists the threads inside the callback, so that
// USB_ReleaseService can clear the callback and then wait for them.
struct ServiceState {
  std::shared_ptr<CallbackSlot> slot = std::make_shared<CallbackSlot>();
};

struct HandleTable {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<Link>> links;
  // Handles are plain numbers counting up from 0x100, then 0x101 and so on: none is null, and
  // closing one does not free its number for reuse.
  std::uintptr_t next = 0x100;
};

HandleTable& Handles() {
  static auto* table = new HandleTable;  // never destroyed: late calls during exit stay safe
  return *table;
}

// A device handle of a plugged cable: programs open it only to see that the cable is there.
class CableDevice final : public win32::DeviceFile {
 public:
  BOOL Read(void*, DWORD, DWORD*) override { return FailWith(ERROR_INVALID_FUNCTION); }
  BOOL Write(const void*, DWORD, DWORD*) override { return FailWith(ERROR_INVALID_FUNCTION); }
};

// For \\.\PIPEDEV-1 the four-character prefix goes and PIPEDEV-1 is parsed; a name without the
// prefix, or shorter than it, gives nullopt.
std::optional<int> DeviceCable(std::string_view name) {
  constexpr std::string_view prefix = "\\\\.\\";
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  return ParseCableName(name.substr(prefix.size()));
}

[[maybe_unused]] const bool registeredAtLoad = (RegisterCableDevices(), true);

}  // namespace

void RegisterCableDevices() {
  win32::RegisterDeviceNames(
      "PIPEDEV", [](std::string_view name) { return DeviceCable(name).has_value(); },
      [](const win32::DeviceOpenRequest& request) -> std::shared_ptr<win32::DeviceFile> {
        const auto cable = DeviceCable(request.name);
        if (!cable || !CablePlugged(win32::Machine::current(), *cable)) {
          SetLastError(ERROR_FILE_NOT_FOUND);
          return nullptr;
        }
        return std::make_shared<CableDevice>();
      });
}

std::shared_ptr<CallbackSlot> CallbackSlotOf(win32::Machine& machine) { return machine.local<ServiceState>().slot; }

void RaiseEvent(CallbackSlot& slot, DWORD event) {
  TRANSFER_CALLBACK callback;
  {
    std::lock_guard lock(slot.mutex);
    callback = slot.callback;
    if (!callback) return;
    // Noted under the same lock that read the callback, so a release either cleared it first and
    // no call is made, or finds this thread listed and waits for it.
    slot.calling.push_back(std::this_thread::get_id());
  }
  // Called without the lock, since the callback may itself enter USB_InitService or
  // USB_ReleaseService, which take it.
  callback(event, nullptr);
  {
    std::lock_guard lock(slot.mutex);
    // Takes out one entry only: a thread that raised an event from inside a callback is listed
    // twice.
    slot.calling.erase(std::find(slot.calling.begin(), slot.calling.end(), std::this_thread::get_id()));
  }
  slot.idle.notify_all();
}

std::shared_ptr<Link> LinkOf(HANDLE connection) {
  auto& table = Handles();
  std::lock_guard lock(table.mutex);
  auto it = table.links.find(reinterpret_cast<std::uintptr_t>(connection));
  return it == table.links.end() ? nullptr : it->second;
}

}  // namespace transfer::detail

using namespace transfer::detail;

extern "C" {

BOOL USB_InitService(TRANSFER_CALLBACK callback) {
  RegisterCableDevices();
  auto slot = CallbackSlotOf(win32::Machine::current());
  std::lock_guard lock(slot->mutex);
  slot->callback = callback;
  return TRUE;
}

void USB_ReleaseService(HANDLE connection) {
  auto link = LinkOf(connection);
  auto& machine = link ? link->machine() : win32::Machine::current();
  auto slot = CallbackSlotOf(machine);
  std::unique_lock lock(slot->mutex);
  slot->callback = nullptr;
  // A callback that does not return within the bound is left running: the program can still end.
  const auto self = std::this_thread::get_id();
  slot->idle.wait_for(lock, machine.clock().toHost(kCallbackWaitMs), [&] {
    // A release made from inside the callback must not wait for its own thread, which cannot
    // return from the callback until the release does.
    return std::all_of(slot->calling.begin(), slot->calling.end(), [&](auto id) { return id == self; });
  });
}

HANDLE USB_OpenConnect(LPCSTR deviceName) {
  RegisterCableDevices();
  const auto cable = deviceName ? transfer::ParseCableName(deviceName) : std::nullopt;
  if (!cable) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::string why;
  auto link = Link::Open(win32::Machine::current(), *cable, &why);
  if (!link) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }
  auto& table = Handles();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t key = table.next++;
  table.links.emplace(key, std::move(link));
  return reinterpret_cast<HANDLE>(key);
}

void USB_CloseConnect(HANDLE connection) {
  std::shared_ptr<Link> link;
  {
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    auto it = table.links.find(reinterpret_cast<std::uintptr_t>(connection));
    if (it == table.links.end()) return;
    link = std::move(it->second);
    table.links.erase(it);
  }
  // Closed outside the table's lock: closing can wait for a callback still running, and that
  // callback may need the table to look up a handle.
  link->Close();
}

}  // extern "C"
