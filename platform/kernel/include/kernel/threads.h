// System threads. A system thread runs on its creator's machine at PASSIVE_LEVEL; it must end at
// PASSIVE_LEVEL holding no spin lock or mutex, and none may still run when its machine is torn down.
#pragma once

#include "kernel/status.h"

struct KTHREAD;
using PKTHREAD = KTHREAD*;
using PRKTHREAD = KTHREAD*;
using PKSTART_ROUTINE = void (*)(PVOID context);
struct OBJECT_ATTRIBUTES;
struct CLIENT_ID;

constexpr ULONG THREAD_ALL_ACCESS = 0x001F03FF;
// A new system thread's priority until it sets its own.
constexpr KPRIORITY kDefaultSystemThreadPriority = 8;

// Creates a system thread; `threadHandle` receives a handle to close with ZwClose.
NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG desiredAccess, OBJECT_ATTRIBUTES* objectAttributes,
                              HANDLE processHandle, CLIENT_ID* clientId, PKSTART_ROUTINE startRoutine,
                              PVOID startContext);
// Ends the calling system thread; it does not return.
[[noreturn]] void PsTerminateSystemThread(NTSTATUS exitStatus);
NTSTATUS ZwClose(HANDLE handle);

PKTHREAD KeGetCurrentThread();
// Sets the thread's priority (recorded; the host scheduler is not asked); returns the old one.
KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority);
KPRIORITY KeQueryPriorityThread(PKTHREAD thread);
