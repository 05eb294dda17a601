// The Win32 subset the suite's user-mode code calls.
#pragma once

#include "win32/files.h"
#include "win32/machine.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/shell.h"
#include "win32/sync.h"
#include "win32/threads.h"
#include "win32/time.h"
#include "win32/types.h"
#include "win32/version.h"
