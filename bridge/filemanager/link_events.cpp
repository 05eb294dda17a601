/*
 * Carries link events from the callback to a window as posted messages. Plain events travel as a
 * number alone. A refresh request has texts that do not fit in a message, so it waits in a queue
 * under a ticket, and the receiver exchanges that ticket for the request through
 * TakeRefreshRequest. One mutex guards the target, the queue and the last request, so callbacks
 * and receiver may run on different threads.
 */
#include "link_events.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "command/usbcmd.h"

namespace orvex {
namespace {

struct PendingRefresh {
  LPARAM ticket;
  RefreshRequest request;
};

// Tickets only grow and are added at the back, so pending is sorted by ticket; TakeRefreshRequest
// relies on that.
struct LinkEventSink {
  std::mutex mutex;
  formkit::PostTarget target;
  LPARAM lastTicket = 0;
  std::deque<PendingRefresh> pending;
  RefreshRequest last;
};

LinkEventSink& Sink() {
  static auto* sink = new LinkEventSink;  // late callbacks may still come at exit
  return *sink;
}

void Post(DWORD event) {
  formkit::PostTarget target;
  {
    // The lock covers only the copy of the target; the message is posted after it is released.
    std::lock_guard lock(Sink().mutex);
    target = Sink().target;
  }
  formkit::PostMessage(target, WM_LINK_EVENT, event, 0);
}

// At most `limit` bytes of a NUL-terminated text from the peer, none for a null pointer.
std::string BoundedText(const char* text, std::size_t limit) {
  if (!text) return {};
  return std::string(text, strnlen(text, limit));
}

}  // namespace

void LinkEventCallback(DWORD event, void* param) {
  switch (event) {
    case LINK_EVENT_CLOSE_REMOTE:
    case USBCMD_EVENT_DEVICE_ATTACH:
    case USBCMD_EVENT_DEVICE_DETACH:
    case USBCMD_EVENT_PEER_QUIT:
    case USBCMD_EVENT_RESET_RECEIVE:
    case USBCMD_EVENT_RESET_SEND:
    case USBCMD_EVENT_BEGIN_SESSION:
    case USBCMD_EVENT_END_SESSION:
      Post(event);
      break;
    case USBCMD_EVENT_PEER_EXIST:
      // One event becomes three messages, with both resets queued ahead of the news that the peer
      // exists.
      Post(USBCMD_EVENT_RESET_RECEIVE);
      Post(USBCMD_EVENT_RESET_SEND);
      Post(USBCMD_EVENT_PEER_EXIST);
      break;
    case USBCMD_EVENT_REFRESH_DIRECTORY: {
      const auto* info = static_cast<const USBCMD_REFRESH_INFO*>(param);
      if (!info) break;
      // The texts are copied because the request is read after this callback has returned. A
      // missing change code counts as 0.
      RefreshRequest request{info->changeCode ? *info->changeCode : 0, BoundedText(info->path, kMostRefreshText),
                             BoundedText(info->name, kMostRefreshText)};
      // Queued and posted under the lock, so requests wait in the order of their events.
      LinkEventSink& sink = Sink();
      std::lock_guard lock(sink.mutex);
      sink.last = request;
      // The first ticket is 1, so the 0 that Post sends never matches a request.
      const LPARAM ticket = ++sink.lastTicket;
      sink.pending.push_back({ticket, std::move(request)});
      // No message will fetch a request whose post failed, so it is removed; the lock is still
      // held, so it is still the last element.
      if (!formkit::PostMessage(sink.target, WM_LINK_EVENT, event, ticket)) sink.pending.pop_back();
      break;
    }
    default:
      break;
  }
}

void SetLinkEventTarget(formkit::PostTarget target) {
  std::lock_guard lock(Sink().mutex);
  Sink().target = std::move(target);
  // Requests for the old target are dropped, but lastTicket runs on, so a late message with an old
  // ticket cannot fetch a new request.
  Sink().pending.clear();
}

// Older requests are discarded on the way: with 3, 4 and 5 waiting, ticket 4 drops 3, returns 4
// and leaves 5. A ticket already taken or cleared yields nullopt.
std::optional<RefreshRequest> TakeRefreshRequest(LPARAM ticket) {
  LinkEventSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  while (!sink.pending.empty() && sink.pending.front().ticket < ticket) sink.pending.pop_front();
  if (sink.pending.empty() || sink.pending.front().ticket != ticket) return std::nullopt;
  RefreshRequest request = std::move(sink.pending.front().request);
  sink.pending.pop_front();
  return request;
}

// Returns a copy and consumes nothing; the value outlasts both TakeRefreshRequest and a change of
// target.
RefreshRequest LastRefreshRequest() {
  std::lock_guard lock(Sink().mutex);
  return Sink().last;
}

}  // namespace orvex
