// System time: 100 ns units since 1601-01-01, from the machine's scaled clock (tests may set it).
#pragma once

#include "kernel/types.h"

void KeQuerySystemTime(PLARGE_INTEGER currentTime);
