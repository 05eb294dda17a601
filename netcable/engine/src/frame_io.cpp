#include "norvalis/frame_io.h"

#include <cstdlib>
#include <cstring>

#include "norvalis/control_codes.h"

namespace norvalis {

void FrameIo::SendText(std::string_view text) {
  // The wrapper sends up to the first NUL; the texts of the protocol hold none.
  const std::string terminated(text);
  const int result = link_.BulkSend(BulkMode::String, 0, terminated.c_str(), opening_);
  if (result == -1 && cleanup_) cleanup_();
  fatal_.CheckBulkWrite(result, sites_.sendText);
}

std::optional<std::string> FrameIo::ReceiveText(std::size_t limit) {
  if (buffer_.size() < limit + 1) buffer_.resize(limit + 1);
  const int result = link_.BulkReceive(BulkMode::String, static_cast<int>(limit + 1), buffer_.data(), opening_);
  CheckRead(result, sites_.receiveText);
  if (result == kBadStringFrame) return std::nullopt;
  // The wrapper ends the text at its announced length; a NUL inside it ends it earlier.
  return std::string(buffer_.data(), strnlen(buffer_.data(), limit));
}

void FrameIo::SendRecord(std::uint8_t code, std::int32_t value) {
  const bool written = link_.SendControl(Record(code, value));
  if (!written && cleanup_) cleanup_();
  fatal_.CheckControlWrite(written, sites_.sendRecord);
}

void FrameIo::CheckRead(int result, int site) {
  if (result == -1 && cleanup_) cleanup_();
  fatal_.CheckBulkRead(result, site);
}

void FrameIo::ProtocolError(int site) {
  CheckRead(-1, site);
  std::abort();  // a reporter never returns
}

}  // namespace norvalis
