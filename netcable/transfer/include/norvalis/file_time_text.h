// The time text both panes show for an entry: its last-write time in local time as
// "yyyy/MM/dd  HH:mm" (two blanks). The same text crosses the cable in folder listings.
#pragma once

#include <string>

#include "win32/types.h"

namespace norvalis {

// Empty for a time the calendar cannot show.
std::string FileTimeText(const FILETIME& lastWrite);

}  // namespace norvalis
