// The per-machine service: the callback that receives the link events, and the open connections.
#pragma once

#include <memory>

#include "win32/machine.h"
#include "win32/types.h"

namespace transfer::detail {

class Link;

// Calls the machine's callback, if one is registered, on the calling thread.
void RaiseEvent(win32::Machine& machine, DWORD event);

// The link behind a connection handle; null for anything else.
std::shared_ptr<Link> LinkOf(HANDLE connection);

// Makes CreateFileA("\\.\PIPEDEV-n") answer for this layer.
void RegisterCableDevices();

}  // namespace transfer::detail
