// What two transports say to each other: frames of a type byte and a payload, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "transfer/codec.h"
#include "transfer/multifile.h"
#include "win32/types.h"

namespace transfer::detail {

enum class FrameType : std::uint8_t {
  Hello = 0x01,
  Packet = 0x10,
  PushBegin = 0x20,
  PushData = 0x21,
  PushEnd = 0x22,
  PushAbort = 0x23,
  PushCredit = 0x28,
  PushResult = 0x29,
  UploadCall = 0x30,
  UploadReply = 0x38,
  DownloadCall = 0x40,
  DownloadReply = 0x48,
};

constexpr std::uint32_t kHelloMagic = 0x31434450;  // "PDC1"
// A chunk the receiver's link thread reads and its push thread writes out stays in the processors'
// caches between the two: with 256 KiB a large file took up to twice as long on a busy machine.
constexpr std::size_t kPushChunk = 128 * 1024;
// Pushes one peer session may have begun and not ended: each holds a file open on the receiver, so
// a peer that begins more is dropped, and a pusher waits for room rather than go past it.
constexpr std::ptrdiff_t kMostPushesInFlight = 8;
// The largest frame body: a push chunk and its head, with room to spare.
constexpr std::size_t kMaxFrameBody = kPushChunk + 64;
constexpr std::size_t kFindDataBytes = 320;
constexpr std::size_t kHeaderBytes = 322;
constexpr std::size_t kCheckBytes = 324;
constexpr std::size_t kMaxPathChars = 259;
constexpr DWORD kErrorInvalidData = 13;  // ERROR_INVALID_DATA: the peer's answer made no sense

using Writer = transfer::ByteWriter;
using Reader = transfer::ByteReader;

// The record's name as a string when it ends inside cFileName and is at most 259 characters.
std::optional<std::string> RecordName(const WIN32_FIND_DATAA& record);
// A caller's string when it is at most 259 characters.
std::optional<std::string> BoundedPath(const char* text);

}  // namespace transfer::detail
