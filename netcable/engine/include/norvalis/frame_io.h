// The texts and records of one conversation through the link wrappers, each failed transfer or
// control write fatal with the call site's number. Texts are read into a buffer of a stated size: a
// longer one is read and dropped, so the stream stays in step, and counts as bad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "norvalis/link_wrappers.h"

namespace norvalis {

// The longest single value a peer may send: a path of 259 characters of up to four UTF-8 bytes
// each, with "*.*" after it.
constexpr std::size_t kValueLimit = 259 * 4 + 3;

struct CallSites {
  int sendText;
  int receiveText;
  int sendRecord;
};

class FrameIo {
 public:
  // The conversation stays on the cable's current opening: after a lost link it fails rather than
  // going on into the next one.
  FrameIo(LinkWrappers& link, Fatal& fatal, CallSites sites)
      : link_(link), fatal_(fatal), sites_(sites), opening_(link.Opening()) {}

  void SendText(std::string_view text);
  // Nothing for a text longer than `limit` bytes or a malformed frame.
  std::optional<std::string> ReceiveText(std::size_t limit = kValueLimit);
  void SendRecord(std::uint8_t code, std::int32_t value = 0);
  // Runs before any fatal report of this object's transfers, so nothing half done outlives the
  // program.
  void SetCleanup(std::function<void()> cleanup) { cleanup_ = std::move(cleanup); }
  // Reports `result` as a failed read at `site` when it is -1, after the clean-up.
  void CheckRead(int result, int site);
  // A peer that broke the protocol: reported as a failed read at `site`, after the clean-up.
  [[noreturn]] void ProtocolError(int site);

  LinkWrappers& link() { return link_; }
  // For the conversation's own raw transfers.
  std::uint64_t opening() const { return opening_; }
  Fatal& fatal() { return fatal_; }
  const CallSites& sites() const { return sites_; }

 private:
  LinkWrappers& link_;
  Fatal& fatal_;
  CallSites sites_;
  std::uint64_t opening_;
  std::function<void()> cleanup_;
  std::string buffer_;
};

}  // namespace norvalis
