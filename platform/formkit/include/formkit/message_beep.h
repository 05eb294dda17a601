// The system's alert sound. Counted, so tests can see a beep happened.
#pragma once

#include "win32/types.h"

namespace formkit {

// `type` is an MB_ICON* or MB_OK value; every kind sounds the same here.
void MessageBeep(UINT type);
int BeepCount();

}  // namespace formkit
