/*
 * Puts the cable's control and bulk calls behind mutexes, so that threads sharing the link take
 * turns. Control writes and bulk transfers share TransferMutex, control reads have their own, and
 * opening and closing hold HandleMutex. Strings go over pipe 0 as a length field, the text and its
 * NUL; raw data goes over pipe 1. A bulk transfer names the opening it belongs to and returns -1
 * if that check fails.
 */
#include "norvalis/link_wrappers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "norvalis/control_codes.h"
#include "norvalis/frames.h"
#include "norvalis/ui_link.h"

namespace norvalis {
namespace {

constexpr std::size_t kDrainChunk = 64 * 1024;

// Reads and drops `count` bytes of pipe 0.
int Drop(std::uint64_t count) {
  std::array<char, kDrainChunk> sink;
  while (count > 0) {
    // A count of 150000 is read as 65536, 65536 and 18928 bytes; any result but -1 is taken as the
    // whole piece.
    const auto piece = static_cast<int>(std::min<std::uint64_t>(count, sink.size()));
    if (BulkRead0(0, piece, sink.data()) == -1) return -1;
    count -= static_cast<std::uint64_t>(piece);
  }
  return 0;
}

}  // namespace

LinkWrappers::LinkWrappers(SyncObjects& sync, Fatal& fatal, UiLink* ui, std::function<void()> onLinkLost)
    : sync_(sync), fatal_(fatal), ui_(ui), onLinkLost_(std::move(onLinkLost)) {}

void LinkWrappers::Pump() {
  if (ui_) ui_->Pump();
}

bool LinkWrappers::SendControl(const TControlRecord& record) {
  // Pumped before the mutex is taken, so what the pump runs doesn't meet this call's hold.
  Pump();
  MutexHold hold(sync_.TransferMutex, siteSendControl, fatal_);
  return ControlWrite0(record);
}

bool LinkWrappers::SendLinkControl(const TControlRecord& record) { return SendControl(record); }

bool LinkWrappers::ReadControl(TControlRecord& record) {
  Pump();
  MutexHold hold(sync_.ControlReadMutex, siteReadControl, fatal_);
  return ControlRead1(&record);
}

int LinkWrappers::BulkSend(BulkMode mode, int count, const void* buffer, std::uint64_t opening) {
  if (mode == BulkMode::Raw) {
    MutexHold hold(sync_.TransferMutex, siteBulkSendRaw, fatal_);
    return OnOpening(opening) ? BulkWrite0(1, count, buffer) : -1;
  }
  Pump();
  const char* text = static_cast<const char*>(buffer);
  const std::size_t length = text ? std::strlen(text) : 0;
  const auto field = EncodeLengthField(length);
  MutexHold hold(sync_.TransferMutex, siteBulkSendString, fatal_);
  // A null or overlong text fails before any byte is sent, which keeps the stream in step.
  if (!text || !field || !OnOpening(opening)) return -1;
  // Field and text go out under one hold, so no other transfer gets between them. "abc" sends the
  // field "3", then 4 bytes with the NUL.
  if (BulkWrite0(0, static_cast<int>(field->size()), field->data()) == -1) return -1;
  return BulkWrite0(0, static_cast<int>(length + 1), text);
}

int LinkWrappers::BulkReceive(BulkMode mode, int count, void* buffer, std::uint64_t opening) {
  if (mode == BulkMode::Raw) {
    MutexHold hold(sync_.TransferMutex, siteBulkReceiveRaw, fatal_);
    return OnOpening(opening) ? BulkRead0(1, count, buffer) : -1;
  }
  Pump();
  MutexHold hold(sync_.TransferMutex, siteBulkReceiveString, fatal_);
  return OnOpening(opening) ? ReceiveString(count, static_cast<char*>(buffer)) : -1;
}

int LinkWrappers::ReceiveString(int capacity, char* buffer) {
  LengthField field;
  if (BulkRead0(0, static_cast<int>(field.size()), field.data()) == -1) return -1;
  // One byte is kept for the NUL: a capacity of 256 takes texts up to 255, and the read of length
  // + 1 below still fits.
  const auto limit = static_cast<std::uint32_t>(std::max(capacity, 1) - 1);
  const ParsedLength parsed = ParseLengthField(field, limit);
  if (parsed.kind == ParsedLength::Valid && buffer) {
    const int result = BulkRead0(0, static_cast<int>(parsed.length) + 1, buffer);
    if (result != -1) buffer[parsed.length] = '\0';  // the text ends here whatever the peer sent
    return result;
  }
  // Keep the stream in step where the length is known; the caller gets an empty text.
  if (parsed.kind == ParsedLength::TooLong && Drop(std::uint64_t{parsed.length} + 1) == -1) return -1;
  if (buffer && capacity > 0) buffer[0] = '\0';
  return kBadStringFrame;
}

bool LinkWrappers::OpenCable() {
  Pump();
  // HandleMutex comes first and TransferMutex inside it; code taking both the other way round
  // could deadlock with this.
  MutexHold hold(sync_.HandleMutex, siteOpenCable, fatal_);
  {
    // A transfer still going on the last opening ends (failing on the lost link) before this one,
    // and none started there goes on into it.
    MutexHold transfer(sync_.TransferMutex, siteOpenCable, fatal_);
    ++opening_;
  }
  return CableCreateHandle();
}

void LinkWrappers::CloseCable() {
  Pump();
  {
    MutexHold hold(sync_.HandleMutex, siteCloseCable, fatal_);
    CableCloseHandle();
  }
  // Called after HandleMutex is released, so the handler doesn't run under this hold.
  if (onLinkLost_) onLinkLost_();
}

// Takes no mutex here, so it doesn't queue behind a transfer that holds TransferMutex.
void LinkWrappers::SendDisconnect() { ControlWrite2(Record(ccDisconnect)); }

}  // namespace norvalis

