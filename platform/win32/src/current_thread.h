// The calling thread's identity as the layer sees it: its id, and the waitable object that stands
// for it (what the pseudo handle of GetCurrentThread names).
#pragma once

#include <memory>

#include "handles.h"

namespace win32::detail {

class ThreadObject;

// A fresh thread id; ids are never reused within the process.
DWORD NewThreadId();
// Makes `self` the calling thread's object; a thread started through the layer calls this first.
void AdoptThreadObject(std::shared_ptr<ThreadObject> self);
// The calling thread's object, made on first use for threads the layer did not start.
std::shared_ptr<ThreadObject> CurrentThreadObject();
HANDLE CurrentThreadPseudoHandle();

}  // namespace win32::detail
