// The simulation's own controls: what tests and harnesses use around the drivers, never driver code.
// Everything here acts on the calling thread's machine unless it says otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/device.h"
#include "kernel/threads.h"

namespace kernel {

// ---- violations: a driver broke a kernel rule (blocking at DISPATCH_LEVEL, a lock released twice,
// a leaked block at teardown, ...). The default handler prints the text and aborts the process;
// a test installs one that fails the test. Process-wide.
using ViolationHandler = std::function<void(const std::string& text)>;
// Installs `handler` (empty: the default); returns the previous one.
ViolationHandler SetViolationHandler(ViolationHandler handler);
void ReportViolation(const std::string& text);

// ---- system time ----
// Holds the system time at `time` (100 ns units since 1601) until set again or released.
void SetSystemTime(LONGLONG time);
// Lets the system time run on from where it stands.
void ReleaseSystemTime();

// ---- system threads ----
// Lets the next `after` thread creations succeed, then fails `count` of them (STATUS_INSUFFICIENT_RESOURCES).
void FailThreadCreation(std::size_t after, std::size_t count = 1);

struct SystemThreadInfo {
  PKSTART_ROUTINE start;
  PVOID context;
  KPRIORITY priority;
  bool running;
};
// Threads created on this machine that are still running or still have an open handle.
std::vector<SystemThreadInfo> SystemThreads();
std::size_t RunningSystemThreadCount();
// Waits (host time) until no system thread of this machine runs; false on time-out.
bool WaitForSystemThreads(std::chrono::milliseconds hostTimeout);

// ---- pool ----
// Lets the next `after` allocations with `tag` succeed, then fails `count` of them. Tag 0: any tag.
void FailPoolAllocations(ULONG tag, std::size_t after, std::size_t count = 1);
// Live blocks per tag, the tag written as its four characters ("Nrvl").
std::map<std::string, std::size_t> LivePoolBlocks();
std::size_t LivePoolBlocks(ULONG tag);
// "" when no block lives, else a line naming each tag with its blocks and bytes.
std::string PoolLeakReport();
std::string TagText(ULONG tag);

// ---- open handles, configurations, device objects, links and registry keys: a line naming what is
// still open, "" when nothing is ----
std::string OpenObjectsReport();

// ---- registry: called at the start of each ZwOpenKey (with the key asked for), ZwEnumerateKey and
// ZwQueryValueKey (with the open key's path) on this machine; empty: none ----
using RegistryCallHook = std::function<void(std::string_view routine, std::string_view key)>;
void SetRegistryCallHook(RegistryCallHook hook);

// ---- the object namespace ----
// The device named `name` ("\Device\nvkusb0"), else nullptr.
PDEVICE_OBJECT FindDevice(std::string_view name);
// What a symbolic link ("\DosDevices\nvkusb0") points at, if it exists.
std::optional<std::string> SymbolicLinkTarget(std::string_view link);

}  // namespace kernel
