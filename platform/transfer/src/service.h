// The per-machine service: the callback that receives the link events, and the open connections.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transfer/transfer.h"
#include "win32/machine.h"
#include "win32/types.h"

namespace transfer::detail {

class Link;

// How long closing a connection or releasing the service waits, in program time, for a callback
// still running: a program that ends must not hang on a callback that never returns.
constexpr DWORD kCallbackWaitMs = 30000;

// One machine's callback and the threads calling it now. Releasing the service clears the callback
// and waits for those calls, so no event reaches a caller after its release returned. Shared with
// the links' event threads, so one left behind in a callback still finds it once the call returns.
struct CallbackSlot {
  std::mutex mutex;
  std::condition_variable idle;
  TRANSFER_CALLBACK callback = nullptr;
  std::vector<std::thread::id> calling;
};

std::shared_ptr<CallbackSlot> CallbackSlotOf(win32::Machine& machine);

// Calls the slot's callback, if one is registered, on the calling thread.
void RaiseEvent(CallbackSlot& slot, DWORD event);

// The link behind a connection handle; null for anything else.
std::shared_ptr<Link> LinkOf(HANDLE connection);

// Makes CreateFileA("\\.\PIPEDEV-n") answer for this layer.
void RegisterCableDevices();

}  // namespace transfer::detail
