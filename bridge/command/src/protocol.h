// The Command protocol's packets: limits, the packed directory entry and the batch room rule that
// both sides of a listing follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bytes/little_endian.h"
#include "command/usbcmd.h"
#include "transfer/codec.h"

namespace command {

using transfer::ByteReader;
using transfer::ByteWriter;

constexpr std::size_t kMaxPacket = 6144;
constexpr std::size_t kFindDataBytes = 320;
constexpr std::size_t kEntryHeadBytes = 36;
constexpr std::size_t kMaxPathChars = 259;
constexpr DWORD kLastRequestCode = USBCMD_REQ_MOVE_FILE;
// A packed entry is a head and a name of 1 to 259 characters with its NUL.
constexpr std::size_t kLargestEntry = kEntryHeadBytes + kMaxPathChars + 1;
constexpr std::size_t kStatesEntryArea = 4000;
// What any batch can carry at most: entries with one-letter names filling a packet.
constexpr DWORD kMaxBatch = DWORD((kMaxPacket - 8) / (kEntryHeadBytes + 2));

constexpr DWORD kReplyWaitMs = 300000;
constexpr DWORD kLongReplyWaitMs = 600000;

// Room for the packed entries of a reply to a batch request of `count` entries (code 12 or 13).
// The server stops taking entries while less than kLargestEntry is left, so a batch shorter than
// asked with less room than that left may have been cut short, not ended.
std::size_t BatchEntryRoom(DWORD code, DWORD count);

void PutEntry(ByteWriter& out, const WIN32_FIND_DATAA& record);
// Rebuilds a 320-byte record from a packed entry; nothing when the entry is cut short or its name
// is empty or too long.
std::optional<WIN32_FIND_DATAA> TakeEntry(ByteReader& in);

using le::FirstWord;

}  // namespace command
