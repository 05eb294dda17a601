// One PC's link engine: the link flags and values, the synchronisation objects, the cable wrappers
// and the three worker threads (receiver, connector, watchdog) beside the user-interface thread.
// The main window owns one; tests run two, on two machines, in one process.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>

#include "formkit/easy_thread.h"
#include "formkit/messages.h"
#include "norvalis/control_codes.h"
#include "norvalis/conversation_floor.h"
#include "norvalis/fatal.h"
#include "norvalis/link_wrappers.h"
#include "norvalis/sync_objects.h"
#include "norvalis/ui_link.h"
#include "norvalis/ui_notes.h"

namespace norvalis {

struct EngineOptions {
  // The window: it receives 0x040A (notes) and 0x0432 (copy sessions the peer starts).
  formkit::PostTarget window;
  // Timer1's fill action: fetch the peer's drive list and fill the remote pane (Button2Click).
  std::function<void()> fillRemotePane;
  // Serves the peer's remote command `code` on the receiver thread (ExecMB).
  std::function<void(std::uint8_t code)> serveCommand;
  // Milliseconds since the start of the current hour; by default the machine's local time.
  std::function<std::uint32_t()> localClock;
  // Where fatal reports go; by default the program's reporter, `fatalBox` and exit code 204.
  FatalReporter* reporter = nullptr;
  // The program reporter's box (the window's); without it the text goes to stderr.
  FatalBox fatalBox;
  // Off: the engine neither announces nor answers the floor records, as a program that does not
  // know them.
  bool arbitrate = true;
};

// Where the connector waits, for whoever needs to know (the tests).
enum class ConnectorWait { None, PeerClock, Timer1, PeerRefresh };

class Engine {
 public:
  // Made on the user-interface thread, and destroyed there: creates the synchronisation objects
  // and sets the link flags to their start state.
  explicit Engine(EngineOptions options);
  // Shuts down if that was not done.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts EasyThread2 (connector), EasyThread1 (receiver) and EasyThread3 (watchdog).
  void Start();
  // Orderly shutdown: no thread writes to the cable any more, the peer is told, the threads are
  // stopped and joined within a bound, the cable is closed. The synchronisation objects go with the
  // engine.
  void Shutdown();

  // Link flags.
  std::atomic<bool> LinkOpen{false};
  std::atomic<bool> ReopenNeeded{true};
  std::atomic<bool> LinkUp{false};
  std::atomic<bool> WatchActive{false};
  std::atomic<bool> LinkClosing{false};
  std::atomic<bool> CancelRequested{false};
  // The handshake's two clock values.
  std::atomic<std::uint32_t> LocalClock{0};
  std::atomic<std::uint32_t> PeerClock{0};
  ReplyValues ReplyValue;
  // What copy sessions and the file exchange hand to the window with their notes.
  UiNoteValues Notes;
  std::atomic<ConnectorWait> connectorWait{ConnectorWait::None};

  SyncObjects& sync() { return sync_; }
  LinkWrappers& link() { return link_; }
  Fatal& fatal() { return fatal_; }
  UiLink& ui() { return ui_; }
  ConversationFloor& floor() { return floor_; }
  // The program's reporter, when no other was given (for registering clean-ups).
  ProgramFatalReporter* programReporter() { return programReporter_.get(); }

  void PostUiNote(int note) { ui_.PostUiNote(note); }
  // The request goes with the number of the link it came on.
  void PostCopyRequest(int code) { ui_.PostCopyRequest(code, LinkNumber()); }
  // Changes on every link loss: a request or session of another number belongs to a link that is gone.
  std::uint32_t LinkNumber() const { return linkNumber_; }
  // Waits for a wake-up from the peer; false when the link was lost or the engine stops first (or
  // `alsoEndOn` came: a conversation's own loss signal, see StillOnLink).
  bool WaitForPeer(HANDLE signal, HANDLE alsoEndOn = nullptr) { return sync_.WaitForPeer(signal, alsoEndOn); }
  // For a conversation on link `link` that waits on the peer: resets its loss signal `lost` (which
  // every loss sets) and tells whether `link` is still the link. A loss after the reset leaves
  // `lost` set, one before it changed the number: the next link's ping, which resets
  // LinkLostEvent, cannot hide the loss from a wait that starts late.
  bool StillOnLink(HANDLE lost, std::uint32_t link);

  // Timer1: enabling it runs Timer1Timer on the user-interface thread.
  void EnableTimer1();
  void Timer1Timer();

  formkit::EasyThread EasyThread1;
  formkit::EasyThread EasyThread2;
  formkit::EasyThread EasyThread3;
  void EasyThread1Exec(formkit::EasyThread& sender);
  void EasyThread2Exec(formkit::EasyThread& sender);
  void EasyThread3Exec(formkit::EasyThread& sender);

 private:
  // Where this PC's handshake stands, so that the receiver can tell a clock value the running
  // handshake waits for from one that starts a new handshake of the peer.
  enum class Round { Idle, AwaitingClock, PastClock };

  // Receiver.
  void ReadFailed();
  void Dispatch(const TControlRecord& record);
  // Connector.
  bool PingPeer();
  void RunHandshake();
  bool SendHandshakeRecord(std::uint8_t code, std::int32_t value);
  // Waits for the peer's next clock value and puts it in PeerClock.
  bool TakePeerClock();
  std::uint32_t DrawClock();
  // A wait on the peer ends, the floor resets.
  void SignalLinkLost();
  void DropLink();
  void EnterRound(Round round);
  // The peer started its handshake afresh: ours runs again (called holding roundMutex_).
  void PeerRestartedHandshake();

  EngineOptions options_;
  UiLink ui_;
  std::unique_ptr<ProgramFatalReporter> programReporter_;
  Fatal fatal_;
  SyncObjects sync_;
  LinkWrappers link_;
  ConversationFloor floor_;
  std::atomic<bool> timer1Enabled_{false};
  std::atomic<std::uint32_t> linkNumber_{0};
  std::mutex roundMutex_;
  Round round_ = Round::Idle;
  std::atomic<bool> restartWanted_{false};  // the peer started a handshake outside ours
  std::deque<std::uint32_t> peerClocks_;    // the peer's clock values, each waking the connector once
  std::mt19937 redraw_;
  bool started_ = false;
  bool shutDown_ = false;
};

}  // namespace norvalis
