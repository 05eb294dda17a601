// Command packets: whole, at most 6,144 bytes, in order. A write fails at once without a peer. A
// read takes a packet already delivered (also one a peer left behind); else it fails at once
// without a peer, and waits for one otherwise, giving up early when the link closes or the peer it
// started with is gone.
#include <cstring>

#include "call.h"
#include "link.h"
#include "service.h"
#include "transfer/transfer.h"
#include "win32/sync.h"

using namespace transfer::detail;

namespace {

// The peer session of the packet this thread read last, on which link, and how many link events
// that link had raised before it.
struct LastRead {
  const Link* link = nullptr;
  std::uint64_t session = 0;
  std::uint64_t eventsBefore = 0;
};
thread_local LastRead lastRead;

}  // namespace

extern "C" {

BOOL USB_WriteConnect(HANDLE connection, DWORD length, const void* buffer) {
  auto link = LinkOf(connection);
  if (!link) return FailWith(ERROR_INVALID_HANDLE);
  if (!buffer && length > 0) return FailWith(ERROR_INVALID_PARAMETER);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const std::uint64_t session = lastRead.link == link.get() ? lastRead.session : link->session();
  if (!link->SendPacket(session, {bytes, length})) {
    return FailWith(length == 0 || length > TRANSFER_MAX_PACKET ? ERROR_INVALID_PARAMETER : ERROR_DEVICE_NOT_CONNECTED);
  }
  return TRUE;
}

BOOL USB_ReadConnect(HANDLE connection, DWORD* length, void* buffer, DWORD timeoutMs) {
  auto link = LinkOf(connection);
  if (!link) return FailWith(ERROR_INVALID_HANDLE);
  if (!length || !buffer) return FailWith(ERROR_INVALID_PARAMETER);
  // A read that starts without a peer has nothing to wait for: no peer session ending wakes it.
  const std::uint64_t startedWith = link->session();
  const auto lost = [&] { return startedWith == 0 || link->SessionOver(startedWith); };
  const auto wait = timeoutMs == INFINITE ? std::chrono::steady_clock::duration::max() : link->HostTime(timeoutMs);
  auto packet = link->packets.Take(wait, lost, TakeAny);
  if (!packet) return FailWith(lost() ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SEM_TIMEOUT);
  lastRead = {link.get(), packet->session, packet->eventsBefore};
  const auto bytes = packet->payload();
  std::memcpy(buffer, bytes.data(), bytes.size());
  *length = DWORD(bytes.size());
  return TRUE;
}

BOOL USB_AwaitEarlierEvents(HANDLE connection, DWORD timeoutMs) {
  auto link = LinkOf(connection);
  if (!link) return FailWith(ERROR_INVALID_HANDLE);
  if (lastRead.link != link.get()) return TRUE;
  const DWORD bound = timeoutMs == INFINITE ? 0x7FFFFFFF : timeoutMs;  // weeks even at full clock speed
  return link->AwaitEvents(lastRead.eventsBefore, bound) ? TRUE : FailWith(ERROR_SEM_TIMEOUT);
}

}  // extern "C"

namespace transfer {

std::size_t ReadsWaiting(HANDLE connection) {
  auto link = LinkOf(connection);
  return link ? link->packets.WaitingTakers() : 0;
}

}  // namespace transfer
