// One conversation at a time on the cable. A conversation is a remote-command exchange or a copy
// session, started on either PC. Before starting one a PC asks the peer for the floor
// (ccFloorRequest) and waits for ccFloorGrant; the peer answers at once, with the grant or with
// ccFloorQueued and the grant once its own conversation is over (ccFloorGrant then also ends its
// turn, otherwise ccFloorRelease does). When both ask at the same moment, the PC that filled its
// remote pane first in the handshake keeps its turn and the other grants. Only a peer that
// announced itself with ccFloorHello is asked; with any other the conversation runs as it comes.
//
// A conversation asked for on a thread that is already inside one, or waiting for one, is
// deferred and runs when that thread's conversation is over, never nested; a conversation the peer
// started may be served while this thread only waits. Waiting on the user-interface thread keeps
// serving its messages except user input. A lost link ends every wait and resets the floor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace norvalis {

class UiLink;

class ConversationFloor {
 public:
  enum class Outcome { Ran, Deferred, LinkLost };

  struct Hooks {
    std::function<bool(std::uint8_t code)> send;  // one floor record to the peer
    std::function<bool()> firstInHandshake;       // this PC keeps its turn in a collision
    UiLink* ui = nullptr;
  };

  // Without `arbitrate` the floor behaves like a program that knows none of its records.
  ConversationFloor(Hooks hooks, bool arbitrate);

  // Runs a conversation this PC starts.
  Outcome RunLocal(const std::function<void()>& conversation);
  // Serves a conversation the peer started (on this PC's user-interface thread).
  Outcome RunServed(const std::function<void()>& conversation);

  // Where the calling thread stands: inside a conversation it runs, serving one the peer runs,
  // waiting for the floor, or neither. A conversation asked for while inside, serving or waiting is
  // deferred; nothing of this PC's own may go on the cable while it serves.
  enum class ThreadState { Free, Inside, Serving, Waiting };
  ThreadState StateOfThisThread() const;
  // How many threads wait for the floor now: tests act on a waiting thread once they see it here.
  int ThreadsWaiting() const;

  bool Arbitrates() const { return arbitrate_; }
  bool PeerArbitrates() const;
  // The receiver hands over ccFloorHello .. ccFloorRelease.
  void OnRecord(std::uint8_t code);
  void LinkLost();
  // A new cable session: the peer is asked only after its hello.
  void LinkOpened();
  void Stop();

 private:
  enum class State { Idle, Ours, Peers };
  struct Deferred {
    bool served = false;
    std::function<void()> conversation;
  };
  struct ThreadMark {
    int inside = 0;
    int serving = 0;  // of `inside`, the peer's conversations
    bool waiting = false;
    std::vector<Deferred> deferred;
  };

  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::uint64_t generation, const std::function<bool()>& ready);
  void Finish(bool arbitrated, std::uint64_t generation);
  void RunDeferred();

  Hooks hooks_;
  const bool arbitrate_;
  // Held from a change of state to the floor record that tells the peer of it (taken before
  // mutex_), so the records of the receiver and of a requesting thread keep their order.
  std::mutex sendOrder_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Idle;
  bool requesting_ = false;
  bool granted_ = false;
  bool peerPending_ = false;
  bool peerArbitrates_ = false;
  bool localActive_ = false;
  bool stopped_ = false;
  std::uint64_t generation_ = 0;
  std::map<std::thread::id, ThreadMark> marks_;
};

}  // namespace norvalis
