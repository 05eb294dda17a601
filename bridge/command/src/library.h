// One machine's Command library: the bound cable, the caller's callback, the last-error word, the
// service thread and the queue its replies wait in.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "command/usbcmd.h"
#include "find_table.h"
#include "transfer/transfer.h"

namespace command {

struct Library {
  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // A machine that goes away while bound stops its service thread and closes its cable.
  ~Library();

  std::mutex binding;  // binding and unbinding, one at a time
  std::atomic<bool> started{false};
  HANDLE connection = nullptr;

  // The callback slot is read under its guard, and cleared only after every thread that calls it
  // has been joined.
  std::mutex callbackGuard;
  USBCMD_CALLBACK callback = nullptr;

  std::atomic<DWORD> lastError{0};

  std::thread serviceThread;
  std::atomic<bool> stopService{false};

  // Replies wait here for the export that waits for one. Replies of requests given up after a
  // time-out are dropped on arrival, so each request gets its own reply; both change together.
  std::mutex replyBook;
  FIFO replies{};
  DWORD repliesToDrop = 0;
  HANDLE replyQueued = nullptr, serviceEnded = nullptr, abort = nullptr;
  // Set by event 4, cleared by event 3 and by binding: requests fail at once while it is set.
  std::atomic<bool> peerGone{false};
  // Counts events 4 (before the abort is set): a request written before one never gets its reply,
  // even when event 3 of a new peer cleared `peerGone` before its wait began.
  std::atomic<std::uint64_t> peerQuits{0};
  // Set by event 3, reset by event 4 (manual reset): without a peer the transport's read fails at
  // once, and the service thread waits here for one instead.
  HANDLE peerHere = nullptr;

  FindTable finds;
};

// The calling thread's machine's library.
Library& ThisLibrary();

// Calls the stored callback, if any.
void CallBack(Library& library, DWORD event, void* param);
// The same for the event of the request the service thread is serving (7 to 9), once the link
// events raised before that request arrived have reached the callback: event 3 comes first.
void CallBackForRequest(Library& library, DWORD event, void* param);

// Sends a request and waits for its reply: the result bytes after the status of a success reply.
// Otherwise sets the last-error word (send failure, no reply, the peer's error, a bad reply).
std::optional<std::vector<std::uint8_t>> Exchange(Library& library, std::span<const std::uint8_t> request,
                                                  DWORD timeoutMs);

// The answer to one request packet (code first), made on the service thread.
std::vector<std::uint8_t> Serve(Library& library, std::span<const std::uint8_t> request);

}  // namespace command
