/*
 * Holds the link, its events and the three worker threads, and brings them up and down in a fixed
 * order. The constructor ties the fatal reporter, the link and the conversation floor together
 * through callbacks, and Start launches the threads. SignalLinkLost is the common way to announce
 * a loss: it raises the link number, sets the events that waits watch and tells the floor.
 * Shutdown gives that signal first, then disconnects, stops the threads, closes the cable and
 * joins.
 */
#include "norvalis/engine.h"

#include <cstdio>

#include "win32/sync.h"
#include "win32/time.h"

namespace norvalis {
namespace {

constexpr char kApplicationTitle[] = "Host Bridge Norvalis";
// Bound for each worker thread to end at shutdown, in machine time.
constexpr DWORD kJoinBoundMs = 30'000;
constexpr DWORD kShutdownPauseMs = 500;
constexpr std::uint32_t kMillisecondsPerHour = 3'600'000;

// The hour is left out, so 10:15:30.250 gives (15 * 60 + 30) * 1000 + 250 = 930250, within the
// range that DrawClock draws from.
std::uint32_t MillisecondsIntoTheHour() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return (std::uint32_t{now.wMinute} * 60 + now.wSecond) * 1000 + now.wMilliseconds;
}

// The program's own reporter is created exactly when the options bring none, so one of the two
// exists. It must be initialized before fatal_.
FatalReporter& ChooseReporter(EngineOptions& options, std::unique_ptr<ProgramFatalReporter>& program) {
  return options.reporter ? *options.reporter : *program;
}

}  // namespace

// The floor sends nothing once LinkClosing is set. This PC counts as first when its clock value is
// the smaller one, for example 500 against the peer's 900.
Engine::Engine(EngineOptions options)
    : options_(std::move(options)),
      ui_(options_.window),
      programReporter_(options_.reporter
                           ? nullptr
                           : std::make_unique<ProgramFatalReporter>(ui_, kApplicationTitle, options_.fatalBox)),
      fatal_(ChooseReporter(options_, programReporter_)),
      link_(sync_, fatal_, &ui_, [this] { SignalLinkLost(); }),
      floor_({[this](std::uint8_t code) { return !LinkClosing && link_.SendControl(Record(code)); },
              [this] { return PeerClock.load() > LocalClock.load(); }, &ui_},
             options_.arbitrate),
      redraw_(std::random_device{}()) {
  if (!options_.localClock) options_.localClock = MillisecondsIntoTheHour;
  if (programReporter_) {
    // A program ending on a fatal report lets the peer know at once instead of at its next ping.
    programReporter_->AddCleanup([] {
      ControlWrite2(Record(ccDisconnect));
      CableCloseHandle();
    });
  }
  EasyThread1.setOnExecute([this](formkit::EasyThread& self) { EasyThread1Exec(self); });
  EasyThread2.setOnExecute([this](formkit::EasyThread& self) { EasyThread2Exec(self); });
  EasyThread3.setOnExecute([this](formkit::EasyThread& self) { EasyThread3Exec(self); });
}

Engine::~Engine() { Shutdown(); }

void Engine::Start() {
  started_ = true;
  EasyThread2.Start();
  EasyThread1.Start();
  EasyThread3.Start();
}

// A second call, such as the destructor's after an explicit one, returns at once. Without a Start
// the pauses and the disconnect record are left out.
void Engine::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  LinkClosing = true;
  LinkOpen = false;
  ReopenNeeded = false;
  SignalLinkLost();  // every wait on the peer ends now
  if (started_) Sleep(kShutdownPauseMs);
  WatchActive = false;
  LinkClosing = true;
  if (started_) {
    link_.SendDisconnect();
    Sleep(kShutdownPauseMs);
  }
  // All threads are told to stop before the first join, so they wind down side by side instead of
  // one after another.
  for (formkit::EasyThread* thread : {&EasyThread1, &EasyThread2, &EasyThread3}) thread->Stop();
  SetEvent(sync_.StopEvent);
  floor_.Stop();
  if (started_) Sleep(kShutdownPauseMs);
  link_.CloseCable();  // wakes a receiver blocked in its read
  for (formkit::EasyThread* thread : {&EasyThread1, &EasyThread2, &EasyThread3}) {
    if (!thread->Join(kJoinBoundMs)) std::fprintf(stderr, "Norvalis: a worker thread did not end in time\n");
  }
}

void Engine::EnableTimer1() {
  ResetEvent(sync_.HandshakeEvent.timerDone);  // a fill of an abandoned handshake counts for nothing
  timer1Enabled_ = true;
  ui_.Post([this] { Timer1Timer(); });
}

void Engine::Timer1Timer() {
  // Of several posted calls only the one that finds the flag set does the fill.
  if (!timer1Enabled_.exchange(false)) return;
  // The event is set on every way out, also when the fill throws or no callback is given, so that
  // a wait for it can end.
  struct Done {
    Engine& engine;
    ~Done() {
      SetEvent(engine.sync_.HandshakeEvent.timerDone);
      engine.timer1Enabled_ = false;
    }
  } done{*this};
  if (options_.fillRemotePane) options_.fillRemotePane();
}

void Engine::SignalLinkLost() {
  ++linkNumber_;  // before the events: a session that finds them reset still sees the new number
  SetEvent(sync_.SessionLinkLost);
  SetEvent(sync_.CommandLinkLost);
  SetEvent(sync_.LinkLostEvent);
  floor_.LinkLost();
}

// The event is reset before the number is compared. A loss before the reset shows in the number,
// which SignalLinkLost raises first, and a later loss sets the event again.
bool Engine::StillOnLink(HANDLE lost, std::uint32_t link) {
  ResetEvent(lost);
  return LinkNumber() == link;
}

void Engine::DropLink() {
  LinkUp = false;
  SignalLinkLost();
}

std::uint32_t Engine::DrawClock() {
  // Both bounds are inclusive, so the result lies between 0 and 3599999.
  return std::uniform_int_distribution<std::uint32_t>(0, kMillisecondsPerHour - 1)(redraw_);
}

}  // namespace norvalis
