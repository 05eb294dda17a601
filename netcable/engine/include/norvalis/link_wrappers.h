// The only road to the other PC: each cable call under its mutex. Waiting messages are pumped
// before a mutex is taken and never while one is held, so a handler run by the pump cannot slip
// its own traffic between the two writes of a StringFrame. Raw frames pump nothing: the loops that
// move a file's frames pump every few frames themselves.
#pragma once

#include <atomic>
#include <functional>

#include "cablelib/cablelib.h"
#include "norvalis/fatal.h"
#include "norvalis/sync_objects.h"

namespace norvalis {

class UiLink;

enum class BulkMode {
  String,  // a StringFrame on pipe 0
  Raw,     // `count` bytes on pipe 1
};

// BulkReceive's result for a StringFrame whose length field was malformed or whose text did not fit
// the buffer: what could be known of it was read and dropped and the buffer holds an empty text.
constexpr int kBadStringFrame = -2;

class LinkWrappers {
 public:
  // `ui` may be null (no user-interface thread: nothing is pumped). `onLinkLost` runs when the
  // cable is closed.
  LinkWrappers(SyncObjects& sync, Fatal& fatal, UiLink* ui, std::function<void()> onLinkLost = {});

  bool SendControl(const TControlRecord& record);
  // The same; the connector and the watchdog use this one.
  bool SendLinkControl(const TControlRecord& record);
  bool ReadControl(TControlRecord& record);
  // Which opening of the cable is the current one. A conversation passes the opening it started on
  // to its transfers, which then fail (-1) once the cable was opened again: after a lost link its
  // rest must not go into the next link, whose peer is not reading it.
  static constexpr std::uint64_t kAnyOpening = ~std::uint64_t{0};
  std::uint64_t Opening() const { return opening_.load(); }

  // String: `buffer` holds a NUL-terminated text, `count` is ignored; both writes of the frame go
  // under one hold of TransferMutex. Raw: `count` bytes from `buffer` to pipe 1.
  int BulkSend(BulkMode mode, int count, const void* buffer, std::uint64_t opening = kAnyOpening);
  // String: `count` is the buffer's size; the text and its NUL land in it, or kBadStringFrame.
  // Raw: exactly `count` bytes from pipe 1.
  int BulkReceive(BulkMode mode, int count, void* buffer, std::uint64_t opening = kAnyOpening);
  bool OpenCable();
  void CloseCable();
  // ccDisconnect, under no mutex; the result is not looked at.
  void SendDisconnect();

 private:
  void Pump();
  int ReceiveString(int capacity, char* buffer);
  bool OnOpening(std::uint64_t opening) const { return opening == kAnyOpening || opening == opening_.load(); }

  SyncObjects& sync_;
  Fatal& fatal_;
  UiLink* ui_;
  std::function<void()> onLinkLost_;
  std::atomic<std::uint64_t> opening_{0};  // changed only under TransferMutex
};

}  // namespace norvalis
