#include "norvalis/frame_io.h"

#include <cstring>

#include "norvalis/control_codes.h"

namespace norvalis {

void FrameIo::SendText(std::string_view text) {
  // The wrapper sends up to the first NUL; the texts of the protocol hold none.
  const std::string terminated(text);
  fatal_.CheckBulkWrite(link_.BulkSend(BulkMode::String, 0, terminated.c_str()), sites_.sendText);
}

std::optional<std::string> FrameIo::ReceiveText(std::size_t limit) {
  buffer_.assign(limit + 1, '\0');
  const int result = link_.BulkReceive(BulkMode::String, static_cast<int>(buffer_.size()), buffer_.data());
  fatal_.CheckBulkRead(result, sites_.receiveText);
  if (result == kBadStringFrame) return std::nullopt;
  // The wrapper ends the text at its announced length; a NUL inside it ends it earlier.
  return std::string(buffer_.data(), strnlen(buffer_.data(), limit));
}

void FrameIo::SendRecord(std::uint8_t code, std::int32_t value) {
  fatal_.CheckControlWrite(link_.SendControl(Record(code, value)), sites_.sendRecord);
}

}  // namespace norvalis
