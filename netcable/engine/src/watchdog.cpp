// EasyThread3Exec, the watchdog: while the link is up it pings the peer about every 1.2 s and drops
// the link when a ping fails; the connector then pings until the peer answers again.
#include "norvalis/engine.h"
#include "win32/sync.h"

namespace norvalis {
namespace {

constexpr DWORD kWatchPeriodMs = 200;
constexpr DWORD kAfterAnswerMs = 1000;

}  // namespace

void Engine::EasyThread3Exec(formkit::EasyThread& sender) {
  while (!sender.Terminated() && !LinkClosing) {
    if (!WatchActive) {
      if (!sync_.Nap(kWatchPeriodMs)) return;
      continue;
    }
    if (!sync_.Nap(kWatchPeriodMs) || LinkClosing) return;
    bool answered;
    {
      // Never inside a remote-command exchange.
      MutexHold hold(sync_.CommandMutex, siteLinkMutex, fatal_);
      answered = !LinkClosing && link_.SendLinkControl(Record(ccPing, kPingValue));
    }
    if (answered) {
      LinkUp = true;
      PostUiNote(notePingAnswered);
      if (!sync_.Nap(kAfterAnswerMs)) return;
      continue;
    }
    if (LinkClosing) return;  // the ping failed because the program closes the link: nothing to tell
    PostUiNote(LinkOpen ? noteCableOpen : noteReadFailed);
    PostUiNote(notePeerLost);
    WatchActive = false;
    DropLink();
  }
}

}  // namespace norvalis
