// Binding, unbinding, the service thread, the reply wait and the forwarding of link events.
#include "library.h"

#include <algorithm>
#include <cstring>

#include "protocol.h"
#include "win32/machine.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace command {
namespace {

constexpr DWORD kReadWaitMs = 500;
constexpr DWORD kEarlierEventsWaitMs = 30000;
// Replies nobody waits for are not kept without end.
constexpr DWORD kMostQueuedReplies = 256;

void FreeElement(FIFO_ELEMENT* element) {
  delete[] element->buffer;
  delete element;
}

// Drops every queued reply; the caller holds the reply book.
void DropQueuedReplies(Library& library) {
  while (FIFO_ELEMENT* element = FIFO_RemoveHead(&library.replies)) FreeElement(element);
}

void QueueReply(Library& library, const std::uint8_t* packet, DWORD length) {
  std::lock_guard book(library.replyBook);
  if (library.repliesToDrop > 0) {
    --library.repliesToDrop;  // the late reply of a request that gave up
    return;
  }
  if (FIFO_ElementNumber(&library.replies) >= kMostQueuedReplies) return;
  auto* element = new FIFO_ELEMENT{nullptr, length, new BYTE[length]};
  std::memcpy(element->buffer, packet, length);
  FIFO_AddTail(&library.replies, element);
  SetEvent(library.replyQueued);
}

void ServiceThread(Library& library) {
  std::vector<std::uint8_t> buffer(kMaxPacket);  // one receive buffer, reused
  while (!library.stopService) {
    DWORD length = 0;
    if (!USB_ReadConnect(library.connection, &length, buffer.data(), kReadWaitMs)) {
      if (GetLastError() == ERROR_DEVICE_NOT_CONNECTED) WaitForSingleObject(library.peerHere, kReadWaitMs);
      continue;
    }
    const std::uint32_t word = FirstWord(std::span(buffer.data(), length));
    if (length >= 4 && (word == USBCMD_REPLY_OK || word == USBCMD_REPLY_FAILED)) {
      QueueReply(library, buffer.data(), length);
      continue;
    }
    // The transport sends it to the peer that asked, or nowhere if that peer has gone.
    const auto reply = Serve(library, {buffer.data(), length});
    USB_WriteConnect(library.connection, DWORD(reply.size()), reply.data());
  }
  SetEvent(library.serviceEnded);
}

// Called by the transport on its own event thread for events 1 to 6, a little after the link saw
// them: a request may already have gone to the peer that event 3 announces.
void ForwardLinkEvent(DWORD event, void*) {
  Library& library = ThisLibrary();
  // A new peer after one that quit, or none: nothing queued or owed belongs to the requests still
  // to come. (The first peer after binding finds nothing stale, and perhaps the reply to a request
  // sent as it came, so that is kept.)
  const bool stale = event == USBCMD_EVENT_PEER_QUIT || (event == USBCMD_EVENT_PEER_EXIST && library.peerGone);
  if (event == USBCMD_EVENT_PEER_EXIST || event == USBCMD_EVENT_PEER_QUIT) {
    if (stale) {
      std::lock_guard book(library.replyBook);
      library.repliesToDrop = 0;
      DropQueuedReplies(library);
    }
    if (event == USBCMD_EVENT_PEER_QUIT) {
      ++library.peerQuits;
      library.peerGone = true;
      ResetEvent(library.peerHere);
      library.finds.CloseAll();
      SetEvent(library.abort);  // a request waiting now gives up at once
    } else {
      library.peerGone = false;
      SetEvent(library.peerHere);
    }
  }
  if (event >= USBCMD_EVENT_DEVICE_ATTACH && event <= USBCMD_EVENT_RESET_SEND) CallBack(library, event, nullptr);
}

// Gives back what a bind made, in reverse; the transport's threads are gone once it returns, but
// for one left in a callback past the transport's bound.
// `releaseService` is false only when the machine itself goes away.
void Unbind(Library& library, bool releaseService = true) {
  if (library.connection) USB_CloseConnect(library.connection);
  if (releaseService) USB_ReleaseService(library.connection);
  library.connection = nullptr;
  {
    std::lock_guard book(library.replyBook);
    DropQueuedReplies(library);
    library.repliesToDrop = 0;
  }
  DeleteCriticalSection(&library.replies.section);
  for (HANDLE* event : {&library.replyQueued, &library.serviceEnded, &library.abort, &library.peerHere}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
  library.finds.CloseAll();
  std::lock_guard guard(library.callbackGuard);
  library.callback = nullptr;
}

// Waits for the next reply; nothing on time-out, abort or a gone peer. The queue is looked at and
// the wake-up reset under the reply book, where replies are queued: a wake-up means a reply came
// after the last look, though an event 3 or 4 may have dropped it since, so the wait goes on.
// `quitsBefore`: the count of events 4 read before the request was written.
std::optional<std::vector<std::uint8_t>> WaitForReply(Library& library, DWORD timeoutMs, std::uint64_t quitsBefore) {
  ResetEvent(library.abort);
  const DWORD start = GetTickCount();
  for (;;) {
    // An event 4 just before the reset still counts, also when a new peer came since.
    if (library.peerGone || library.peerQuits != quitsBefore) return std::nullopt;
    {
      std::lock_guard book(library.replyBook);
      if (FIFO_ELEMENT* element = FIFO_RemoveHead(&library.replies)) {
        std::vector<std::uint8_t> reply(element->buffer, element->buffer + element->length);
        FreeElement(element);
        return reply;
      }
      ResetEvent(library.replyQueued);
    }
    const DWORD waited = GetTickCount() - start;
    const DWORD left = timeoutMs == INFINITE ? INFINITE : timeoutMs - std::min(waited, timeoutMs);
    const HANDLE events[] = {library.serviceEnded, library.replyQueued, library.abort};
    const DWORD woke = WaitForMultipleObjects(3, events, FALSE, left);
    if (woke == WAIT_OBJECT_0 + 1) continue;
    if (woke == WAIT_TIMEOUT) {
      // Its reply may still come: the next request must not take it for its own.
      std::lock_guard book(library.replyBook);
      if (FIFO_ELEMENT* late = FIFO_RemoveHead(&library.replies)) {
        FreeElement(late);
      } else {
        ++library.repliesToDrop;
      }
    }
    return std::nullopt;
  }
}

}  // namespace

Library& ThisLibrary() { return win32::Machine::current().local<Library>(); }

Library::~Library() {
  if (!started) return;
  stopService = true;
  if (serviceThread.joinable()) serviceThread.join();
  Unbind(*this, false);
}

void CallBack(Library& library, DWORD event, void* param) {
  USBCMD_CALLBACK callback;
  {
    std::lock_guard guard(library.callbackGuard);
    callback = library.callback;
  }
  if (callback) callback(event, param);
}

void CallBackForRequest(Library& library, DWORD event, void* param) {
  // A callback stuck in an earlier event holds this one up only so long.
  USB_AwaitEarlierEvents(library.connection, kEarlierEventsWaitMs);
  CallBack(library, event, param);
}

std::optional<std::vector<std::uint8_t>> Exchange(Library& library, std::span<const std::uint8_t> request,
                                                  DWORD timeoutMs) {
  if (!library.started) {
    library.lastError = USBCMD_ERR_SEND;
    return std::nullopt;
  }
  const std::uint64_t quitsBefore = library.peerQuits;
  if (library.peerGone) {
    library.lastError = USBCMD_ERR_NO_REPLY;
    return std::nullopt;
  }
  if (!USB_WriteConnect(library.connection, DWORD(request.size()), request.data())) {
    library.lastError = USBCMD_ERR_SEND;
    return std::nullopt;
  }
  auto reply = WaitForReply(library, timeoutMs, quitsBefore);
  if (!reply) {
    library.lastError = USBCMD_ERR_NO_REPLY;
    return std::nullopt;
  }
  const std::uint32_t status = FirstWord(*reply);
  if (status == USBCMD_REPLY_OK) return std::vector<std::uint8_t>(reply->begin() + 4, reply->end());
  if (status == USBCMD_REPLY_FAILED && reply->size() == 8) {
    library.lastError = FirstWord(std::span(*reply).subspan(4));
  } else {
    library.lastError = USBCMD_ERR_BAD_REPLY;
  }
  return std::nullopt;
}

}  // namespace command

using namespace command;

extern "C" {

BOOL USBCMD_InitService(LPCSTR deviceName, USBCMD_CALLBACK callback) {
  Library& library = ThisLibrary();
  std::lock_guard binding(library.binding);
  if (library.started) return TRUE;  // bound already: the first device and callback stay
  if (!USB_InitService(ForwardLinkEvent)) return FALSE;
  // Everything the transport's events touch exists before the cable opens, and the callback is
  // stored first so the events of the open itself reach it.
  FIFO_Init(&library.replies);
  library.replyQueued = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  library.serviceEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  library.abort = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  library.peerHere = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  library.repliesToDrop = 0;
  library.peerGone = false;
  {
    std::lock_guard guard(library.callbackGuard);
    library.callback = callback;
  }
  const bool events = library.replyQueued && library.serviceEnded && library.abort && library.peerHere;
  library.connection = events ? USB_OpenConnect(deviceName) : nullptr;
  if (library.connection) {
    library.stopService = false;
    try {
      library.serviceThread = win32::StartThread([&library] { ServiceThread(library); });
    } catch (const std::system_error&) {
    }
  }
  if (!library.serviceThread.joinable()) {
    Unbind(library);  // a failed bind leaves nothing behind, so a later bind starts clean
    return FALSE;
  }
  library.lastError = USBCMD_ERR_INIT;
  library.started = true;
  return TRUE;
}

void USBCMD_ReleaseService() {
  Library& library = ThisLibrary();
  std::lock_guard binding(library.binding);
  library.lastError = 0;
  if (!library.started) return;
  library.stopService = true;
  if (library.serviceThread.get_id() == std::this_thread::get_id()) {
    library.serviceThread.detach();  // released from a callback on the service thread
  } else {
    library.serviceThread.join();  // waits for a running handler
  }
  Unbind(library);
  library.started = false;
}

DWORD USBCMD_GetLastError() { return ThisLibrary().lastError; }

}  // extern "C"
