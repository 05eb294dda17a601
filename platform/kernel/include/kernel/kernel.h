// Everything kernel-mode driver code calls, in one include (USB and NDIS have their own).
#pragma once

#include "kernel/device.h"
#include "kernel/io.h"
#include "kernel/irql.h"
#include "kernel/loader.h"
#include "kernel/pool.h"
#include "kernel/power.h"
#include "kernel/status.h"
#include "kernel/strings.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/types.h"
