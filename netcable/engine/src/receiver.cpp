// EasyThread1Exec, the receiver: the only reader of the control channel. It serves the peer's
// remote commands on its own thread and hands everything else to whoever waits for it.
#include <array>
#include <exception>

#include "norvalis/engine.h"
#include "win32/sync.h"

namespace norvalis {
namespace {

// How long the receiver waits for the cable to open before it looks at the flags again.
constexpr DWORD kIdleWaitMs = 50;

}  // namespace

void Engine::EasyThread1Exec(formkit::EasyThread& sender) {
  while (!sender.Terminated()) {
    if (!LinkOpen) {
      if (LinkClosing) return;
      const std::array<HANDLE, 2> wake{sync_.ReceiverWake, sync_.StopEvent};
      WaitForMultipleObjects(wake.size(), wake.data(), FALSE, kIdleWaitMs);
      continue;
    }
    TControlRecord record;
    if (!link_.ReadControl(record)) {
      ReadFailed();
      if (LinkClosing) return;
      continue;
    }
    try {
      Dispatch(record);
    } catch (const std::exception&) {
      // The record is dropped; the receiver keeps reading.
    }
  }
}

void Engine::ReadFailed() {
  const bool wasUp = LinkUp.exchange(false);
  WatchActive = false;
  LinkOpen = false;
  link_.CloseCable();
  if (LinkClosing) {
    ReopenNeeded = false;
    return;
  }
  PostUiNote(noteReadFailed);
  if (wasUp) PostUiNote(notePeerLost);
  ReopenNeeded = true;
}

void Engine::Dispatch(const TControlRecord& record) {
  switch (record.Code) {
    case ccPullRequest:
    case ccPushRequest:
      PostCopyRequest(record.Code);
      return;
    case ccCancelTransfer:
      CancelRequested = true;
      return;
    case ccAnswerReady:
      ReleaseSemaphore(sync_.AnswerEvent, 1, nullptr);
      return;
    case ccSessionStep:
      ReplyValue.Put(record.Code, record.Value);
      ReleaseSemaphore(sync_.StepEvent, 1, nullptr);
      return;
    case ccOverwriteVerdict:
      ReplyValue.Put(record.Code, record.Value);
      SetEvent(sync_.VerdictEvent);
      return;
    case ccCreateResult:
      ReplyValue.Put(record.Code, record.Value);
      SetEvent(sync_.CreateResultEvent);
      return;
    case ccClockValue: {
      std::lock_guard lock(roundMutex_);
      peerClocks_.push_back(static_cast<std::uint32_t>(record.Value));
      SetEvent(sync_.HandshakeEvent.clockValue);
      // Outside the wait for it, the peer started its handshake afresh (it came back, or lost a
      // ping or a write): ours runs again, with this value.
      if (round_ != Round::AwaitingClock) PeerRestartedHandshake();
      return;
    }
    case ccRefreshDone:
      SetEvent(sync_.HandshakeEvent.refreshDone);
      return;
    case ccFloorHello:
    case ccFloorRequest:
    case ccFloorGrant:
    case ccFloorQueued:
    case ccFloorRelease:
      floor_.OnRecord(record.Code);
      return;
    default:
      if (IsRemoteCommand(record.Code) && options_.serveCommand) options_.serveCommand(record.Code);
      return;
  }
}

}  // namespace norvalis
