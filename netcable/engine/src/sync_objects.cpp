/*
 * Creates and owns the kernel objects through which the engine's threads wait for the peer, for a
 * lost link and for the stop. The receiver signals them as records arrive, and WaitForPeer ends on
 * the signal, the loss or the stop, whichever comes first. ReplyValues carries the numbers that go
 * with some signals: the receiver puts the value before it signals, so a woken thread finds it
 * there.
 */
#include "norvalis/sync_objects.h"

#include <array>

#include "win32/sync.h"

namespace norvalis {
namespace {

constexpr LONG kMaxWakeUps = 0x7FFFFFFF;

HANDLE AutoEvent() { return CreateEventA(nullptr, FALSE, FALSE, nullptr); }
HANDLE ManualEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }
// Unlike an auto-reset event, which merges signals nobody has waited for yet, this keeps one
// wake-up for each release.
HANDLE CountingEvent() { return CreateSemaphoreA(nullptr, 0, kMaxWakeUps, nullptr); }
HANDLE Mutex() { return CreateMutexA(nullptr, FALSE, nullptr); }

// ResetEvent does not work on a semaphore, so the counts are taken one by one, without blocking.
void Drain(HANDLE counting) {
  while (WaitForSingleObject(counting, 0) == WAIT_OBJECT_0) {
  }
}

}  // namespace

SyncObjects::SyncObjects() {
  HandshakeEvent = {AutoEvent(), AutoEvent(), AutoEvent()};
  AnswerEvent = CountingEvent();
  StepEvent = CountingEvent();
  VerdictEvent = AutoEvent();
  CreateResultEvent = AutoEvent();
  ConnectorMutex = Mutex();
  ControlReadMutex = Mutex();
  TransferMutex = Mutex();
  HandleMutex = Mutex();
  CommandMutex = Mutex();
  SessionMutex = Mutex();
  LinkLostEvent = ManualEvent();
  SessionLinkLost = ManualEvent();
  CommandLinkLost = ManualEvent();
  StopEvent = ManualEvent();
  ReceiverWake = AutoEvent();
  HandshakeRestart = AutoEvent();
}

SyncObjects::~SyncObjects() {
  for (HANDLE handle : {HandshakeEvent.clockValue, HandshakeEvent.refreshDone, HandshakeEvent.timerDone,
                        AnswerEvent, StepEvent, VerdictEvent, CreateResultEvent, ConnectorMutex,
                        ControlReadMutex, TransferMutex, HandleMutex, CommandMutex, SessionMutex, LinkLostEvent,
                        SessionLinkLost, CommandLinkLost, StopEvent, ReceiverWake, HandshakeRestart}) {
    CloseHandle(handle);
  }
}

bool SyncObjects::WaitForPeer(HANDLE signal, HANDLE alsoEndOn) {
  // The lowest signalled index wins, so an answer already there counts even when the link is lost
  // too.
  const std::array<HANDLE, 4> handles{signal, LinkLostEvent, StopEvent, alsoEndOn};
  const DWORD count = alsoEndOn ? 4 : 3;
  const auto counted = [&](int step) {
    std::lock_guard lock(waitsMutex_);
    peerWaits_[signal] += step;
  };
  counted(+1);
  const bool woken = WaitForMultipleObjects(count, handles.data(), FALSE, INFINITE) == WAIT_OBJECT_0;
  counted(-1);
  return woken;
}

int SyncObjects::PeerWaits(HANDLE signal) const {
  std::lock_guard lock(waitsMutex_);
  const auto found = peerWaits_.find(signal);
  return found == peerWaits_.end() ? 0 : found->second;
}

bool SyncObjects::Nap(DWORD milliseconds) { return WaitForSingleObject(StopEvent, milliseconds) == WAIT_TIMEOUT; }

// The lost-link events, StopEvent and ReceiverWake are left as they are.
void SyncObjects::ForgetStaleSignals() {
  for (HANDLE event : {HandshakeEvent.clockValue, HandshakeEvent.refreshDone, HandshakeEvent.timerDone,
                       VerdictEvent, CreateResultEvent, HandshakeRestart}) {
    ResetEvent(event);
  }
  Drain(AnswerEvent);
  Drain(StepEvent);
}

MutexHold::MutexHold(HANDLE mutex, int site, Fatal& fatal) : mutex_(mutex) {
  const DWORD result = WaitForSingleObject(mutex, INFINITE);
  if (result == WAIT_OBJECT_0) return;
  // An abandoned mutex means its owner ended while holding it, so the state it guards may be half
  // changed; that is fatal.
  if (result == WAIT_ABANDONED) ReleaseMutex(mutex);  // the wait made us the owner
  fatal.FailMutex(site);
}

MutexHold::~MutexHold() { ReleaseMutex(mutex_); }

void ReplyValues::Put(std::uint8_t code, std::int32_t value) {
  std::lock_guard lock(mutex_);
  slots_[code].waiting.push_back(value);
}

// Values come out in order of arrival, and the last one repeats once the queue is empty: after 3
// and 5 are put, three calls give 3, 5, 5.
std::int32_t ReplyValues::Take(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[code];
  if (!slot.waiting.empty()) {
    slot.last = slot.waiting.front();
    slot.waiting.pop_front();
  }
  return slot.last;
}

void ReplyValues::Clear() {
  std::lock_guard lock(mutex_);
  slots_.clear();
}

}  // namespace norvalis
