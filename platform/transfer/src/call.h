// One call of a multi-file dialogue: the caller sends an operation and waits for the peer
// server's answer; the server answers each call once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link.h"

namespace transfer::detail {

// How long a caller waits for a server's answer, in program time.
constexpr std::uint32_t kCallWaitMs = 300000;

struct Answer {
  bool ok = false;
  DWORD error = 0;
  std::vector<std::uint8_t> payload;
};

// Nothing when there is no peer, the frame could not be sent, or no answer came in time.
std::optional<Answer> CallPeer(Link& link, FrameType call, Mailbox& answers, std::uint8_t operation,
                               std::span<const std::uint8_t> body = {});

// CallPeer for an exported call: TRUE with the answer's payload, or FALSE with the last error set
// (the server's error when it refused).
BOOL CallServer(Link& link, FrameType call, Mailbox& answers, std::uint8_t operation,
                std::span<const std::uint8_t> body, std::vector<std::uint8_t>* payload);

// Serving side: reads the operation and the call number off a call frame.
struct CallHead {
  std::uint8_t operation = 0;
  std::uint32_t number = 0;
};
std::optional<CallHead> ReadCallHead(Reader& in);
void AnswerCall(Link& link, const Frame& call, FrameType reply, std::uint32_t number, bool ok, DWORD error,
            std::span<const std::uint8_t> payload = {});

// Sets the calling thread's last error and returns FALSE, for the exported calls.
BOOL FailWith(DWORD error);

}  // namespace transfer::detail
