// The events and mutexes that order the use of the cable, created together in a fixed order and
// closed together after the threads that use them have ended.
//
// Wake-ups are never lost: AnswerEvent and StepEvent count (each record the receiver takes is one
// wake-up), and each source of a handshake wake-up has a signal of its own. Every wait on the other
// PC also ends when the link is lost or the engine stops.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "norvalis/fatal.h"
#include "win32/types.h"

namespace norvalis {

// The connector's wake-ups, one auto-reset event per source.
struct HandshakeSignals {
  HANDLE clockValue = nullptr;   // the receiver took the peer's ccClockValue
  HANDLE refreshDone = nullptr;  // the receiver took the peer's ccRefreshDone
  HANDLE timerDone = nullptr;    // Timer1Timer has filled the remote pane
};

class SyncObjects {
 public:
  SyncObjects();
  ~SyncObjects();
  SyncObjects(const SyncObjects&) = delete;
  SyncObjects& operator=(const SyncObjects&) = delete;

  HandshakeSignals HandshakeEvent;
  HANDLE AnswerEvent = nullptr;  // counting
  HANDLE StepEvent = nullptr;    // counting
  HANDLE VerdictEvent = nullptr;
  HANDLE CreateResultEvent = nullptr;
  HANDLE ConnectorMutex = nullptr;
  HANDLE ControlReadMutex = nullptr;
  HANDLE TransferMutex = nullptr;
  HANDLE HandleMutex = nullptr;
  HANDLE CommandMutex = nullptr;
  HANDLE SessionMutex = nullptr;
  // Manual-reset: set while the link is lost (failed read, failed ping, closed cable) until the next
  // ping is answered.
  HANDLE LinkLostEvent = nullptr;
  // Manual-reset: set on every link loss like LinkLostEvent, but reset only as a copy session
  // begins, so a session's waits still end when a new link has cleared LinkLostEvent meanwhile.
  HANDLE SessionLinkLost = nullptr;
  // Manual-reset: the same for one remote-command exchange (reset as it begins, under CommandMutex).
  HANDLE CommandLinkLost = nullptr;
  // Manual-reset: set once when the engine stops.
  HANDLE StopEvent = nullptr;
  // Auto-reset: the cable was opened, the receiver may read.
  HANDLE ReceiverWake = nullptr;
  // Auto-reset: the peer started its handshake afresh; the connector's handshake starts again.
  HANDLE HandshakeRestart = nullptr;

  // Waits for `signal`; false when the link was lost or the engine stops first (or `alsoEndOn`
  // came).
  bool WaitForPeer(HANDLE signal, HANDLE alsoEndOn = nullptr);
  // How many threads are in WaitForPeer for `signal` now: tests act once a wait began.
  int PeerWaits(HANDLE signal) const;
  // Sleeps `milliseconds` of machine time; false (at once) when the engine stops.
  bool Nap(DWORD milliseconds);
  // A new cable session: wake-ups and values of the last one mean nothing.
  void ForgetStaleSignals();

 private:
  mutable std::mutex waitsMutex_;
  std::map<HANDLE, int> peerWaits_;
};

// Holds a mutex for a scope. A wait that does not succeed ends in FailMutex with the site's number,
// after releasing the mutex if the wait took it (an abandoned mutex).
class MutexHold {
 public:
  MutexHold(HANDLE mutex, int site, Fatal& fatal);
  ~MutexHold();
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  HANDLE mutex_;
};

// The Value of the peer's last ccSessionStep, ccOverwriteVerdict and ccCreateResult records: one
// queue per code, so a step never overwrites a verdict and no step is lost before it is read.
class ReplyValues {
 public:
  void Put(std::uint8_t code, std::int32_t value);
  // The oldest value not yet taken for `code`; the last one taken when none is waiting.
  std::int32_t Take(std::uint8_t code);
  void Clear();

 private:
  struct Slot {
    std::deque<std::int32_t> waiting;
    std::int32_t last = 0;
  };
  std::mutex mutex_;
  std::map<std::uint8_t, Slot> slots_;
};

}  // namespace norvalis
