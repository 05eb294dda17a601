// Everything kernel-mode driver code calls, in one include.
#pragma once

#include "kernel/device.h"
#include "kernel/irql.h"
#include "kernel/loader.h"
#include "kernel/pool.h"
#include "kernel/status.h"
#include "kernel/strings.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/types.h"
