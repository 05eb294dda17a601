// EasyThread2Exec, the connector: opens the cable, pings until the peer answers and runs the
// start-up handshake in which the two PCs fill their remote panes one after the other. Every wait
// of the handshake also ends on link loss, and the connector then starts again from the top.
#include "norvalis/engine.h"
#include "win32/sync.h"

namespace norvalis {
namespace {

constexpr DWORD kConnectorPeriodMs = 200;

}  // namespace

void Engine::EasyThread2Exec(formkit::EasyThread& sender) {
  while (!sender.Terminated()) {
    if (ReopenNeeded) {
      if (LinkClosing) return;
      if (!sync_.Nap(kConnectorPeriodMs)) return;
      if (!link_.OpenCable()) continue;
      if (!sync_.Nap(kConnectorPeriodMs)) return;
      if (LinkClosing) {
        LinkOpen = false;
      } else {
        // A new cable session: nothing of the last one is waited for.
        sync_.ForgetStaleSignals();
        {
          std::lock_guard lock(roundMutex_);
          peerClocks_.clear();
        }
        ReplyValue.Clear();
        floor_.LinkOpened();
        PostUiNote(noteCableOpen);
        LinkOpen = true;
        SetEvent(sync_.ReceiverWake);
      }
      ReopenNeeded = false;
      continue;
    }
    if (!sync_.Nap(kConnectorPeriodMs)) return;
    if (LinkClosing) return;
    if (LinkUp && !restartWanted_) continue;
    if (PingPeer()) RunHandshake();
    EnterRound(Round::Idle);
  }
}

void Engine::EnterRound(Round round) {
  std::lock_guard lock(roundMutex_);
  if (round == Round::AwaitingClock) {
    // A restart the peer asked for before this round is this round, with the peer's latest value.
    restartWanted_ = false;
    ResetEvent(sync_.HandshakeRestart);
    while (peerClocks_.size() > 1) peerClocks_.pop_front();
  }
  round_ = round;
  // A value that came after the one this round took, while the round still awaited one, told the
  // receiver nothing of a restart: the round sees it here, under the receiver's lock.
  if (round == Round::PastClock && !peerClocks_.empty()) PeerRestartedHandshake();
}

void Engine::PeerRestartedHandshake() {
  restartWanted_ = true;
  WatchActive = false;
  if (round_ == Round::PastClock) SetEvent(sync_.HandshakeRestart);
}

bool Engine::TakePeerClock() {
  for (;;) {
    {
      std::lock_guard lock(roundMutex_);
      if (!peerClocks_.empty()) {
        PeerClock = peerClocks_.front();
        peerClocks_.pop_front();
        return true;
      }
    }
    if (!sync_.WaitForPeer(sync_.HandshakeEvent.clockValue, sync_.HandshakeRestart)) return false;
  }
}

bool Engine::PingPeer() {
  {
    MutexHold hold(sync_.ConnectorMutex, siteLinkMutex, fatal_);
    if (LinkClosing || !link_.SendLinkControl(Record(ccPing, kPingValue))) {
      LinkUp = false;
      return false;
    }
    PostUiNote(notePingAnswered);
    LinkUp = true;
    ResetEvent(sync_.LinkLostEvent);
  }
  PostUiNote(noteHandshakeStarts);
  return true;
}

bool Engine::SendHandshakeRecord(std::uint8_t code, std::int32_t value) {
  MutexHold hold(sync_.ConnectorMutex, siteLinkMutex, fatal_);
  return !LinkClosing && link_.SendLinkControl(Record(code, value));
}

void Engine::RunHandshake() {
  const auto waitFor = [this](ConnectorWait where, HANDLE signal) {
    connectorWait = where;
    const bool woken = sync_.WaitForPeer(signal, sync_.HandshakeRestart);
    connectorWait = ConnectorWait::None;
    return woken;
  };
  EnterRound(Round::AwaitingClock);
  if (floor_.Arbitrates() && !SendHandshakeRecord(ccFloorHello, 0)) return DropLink();
  LocalClock = options_.localClock();
  for (;;) {
    if (!SendHandshakeRecord(ccClockValue, static_cast<std::int32_t>(LocalClock.load()))) return DropLink();
    connectorWait = ConnectorWait::PeerClock;
    const bool taken = TakePeerClock();
    connectorWait = ConnectorWait::None;
    if (!taken) return;
    if (PeerClock != LocalClock) break;
    LocalClock = DrawClock();  // both drew the same: both draw again until they differ
  }
  EnterRound(Round::PastClock);
  if (PeerClock > LocalClock) {  // this PC fills its remote pane first
    EnableTimer1();
    if (!waitFor(ConnectorWait::Timer1, sync_.HandshakeEvent.timerDone)) return;
    if (!SendHandshakeRecord(ccRefreshDone, 0)) return DropLink();
    if (!waitFor(ConnectorWait::PeerRefresh, sync_.HandshakeEvent.refreshDone)) return;
  } else {
    if (!waitFor(ConnectorWait::PeerRefresh, sync_.HandshakeEvent.refreshDone)) return;
    EnableTimer1();
    if (!waitFor(ConnectorWait::Timer1, sync_.HandshakeEvent.timerDone)) return;
    if (!SendHandshakeRecord(ccRefreshDone, 0)) return DropLink();
  }
  PostUiNote(noteRemoteReady);
  PostUiNote(noteStatusCleared);
  if (LinkClosing) return;
  WatchActive = true;
}

}  // namespace norvalis
