// The time text both panes show for an entry: its last-write time in local time as
// "yyyy/MM/dd  HH:mm" (two blanks). The same text crosses the cable in folder listings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "win32/types.h"

namespace norvalis {

// Empty for a time the calendar cannot show.
std::string FileTimeText(const FILETIME& lastWrite);

// Room for the longest such text.
constexpr std::size_t kFileTimeTextRoom = 24;
// The same text written into `room`, for callers that make one per entry of a listing.
std::string_view FileTimeText(const FILETIME& lastWrite, char (&room)[kFileTimeTextRoom]);

}  // namespace norvalis
