/*
 * Decides when a thread may hold a conversation over the link and which of the two PCs has the
 * floor. A local conversation waits for the previous local one to end; if both sides arbitrate, it
 * then sends a request and waits for the grant that OnRecord notes. Finish passes the floor to a
 * waiting peer or releases it. Conversations that cannot run at once are queued in the thread's
 * mark, and RunDeferred runs them later. mutex_ guards the state, changed_ announces changes, and
 * where both locks are held sendOrder_ is taken before mutex_.
 */
#include "norvalis/conversation_floor.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "norvalis/control_codes.h"
#include "norvalis/ui_link.h"

namespace norvalis {
namespace {

// How often a waiting user-interface thread looks at its messages again.
constexpr auto kPumpInterval = std::chrono::milliseconds(5);

}  // namespace

ConversationFloor::ConversationFloor(Hooks hooks, bool arbitrate) : hooks_(std::move(hooks)), arbitrate_(arbitrate) {}

bool ConversationFloor::PeerArbitrates() const {
  std::lock_guard lock(mutex_);
  return peerArbitrates_;
}

ConversationFloor::ThreadState ConversationFloor::StateOfThisThread() const {
  std::lock_guard lock(mutex_);
  const auto found = marks_.find(std::this_thread::get_id());
  if (found == marks_.end()) return ThreadState::Free;
  // Tested before inside, because a served conversation raises both counters.
  if (found->second.serving > 0) return ThreadState::Serving;
  if (found->second.inside > 0) return ThreadState::Inside;
  return found->second.waiting ? ThreadState::Waiting : ThreadState::Free;
}

int ConversationFloor::ThreadsWaiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(marks_.begin(), marks_.end(), [](const auto& mark) { return mark.second.waiting; }));
}

ConversationFloor::Outcome ConversationFloor::RunLocal(const std::function<void()>& conversation) {
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  ThreadMark& mark = marks_[me];
  if (mark.inside > 0 || mark.waiting) {
    mark.deferred.push_back({false, conversation});
    return Outcome::Deferred;
  }
  // Set before the first wait, which may pump messages: a local conversation started from there is
  // queued, and RunDeferred leaves this thread's mark in place while the flag is set.
  mark.waiting = true;
  // LinkLost raises generation_, so a loss after this point ends the waits below even if a new
  // link is already up.
  const std::uint64_t generation = generation_;
  const auto giveUp = [&] {
    mark.waiting = false;
    changed_.notify_all();
    // RunDeferred takes mutex_ itself, so the lock is dropped first; conversations queued during
    // the wait still get their turn.
    lock.unlock();
    RunDeferred();
    return Outcome::LinkLost;
  };
  if (!WaitUntil(lock, generation, [this] { return !localActive_; })) return giveUp();
  localActive_ = true;
  const bool arbitrated = arbitrate_ && peerArbitrates_;
  if (arbitrated) {
    // sendOrder_ has to be taken before mutex_, as Finish and OnRecord do; taking it with mutex_
    // held could deadlock against them.
    lock.unlock();
    bool asked = false;
    {
      // Floor records leave in the order the state changed, so an answer the receiver thread
      // decided before this request never reaches the peer after it.
      std::lock_guard order(sendOrder_);
      lock.lock();
      requesting_ = true;
      granted_ = false;
      lock.unlock();
      asked = hooks_.send(ccFloorRequest);
    }
    lock.lock();
    if (!asked || !WaitUntil(lock, generation, [this] { return granted_; })) {
      // With the request withdrawn, OnRecord ignores a grant that still arrives.
      requesting_ = false;
      localActive_ = false;
      return giveUp();
    }
  }
  mark.waiting = false;
  ++mark.inside;
  lock.unlock();
  // Gives the floor back from a destructor, so a conversation that throws does not leave
  // localActive_ set and block later ones.
  struct Finisher {
    ConversationFloor& floor;
    bool arbitrated;
    std::uint64_t generation;
    ~Finisher() { floor.Finish(arbitrated, generation); }
  } finisher{*this, arbitrated, generation};
  conversation();
  return Outcome::Ran;
}

void ConversationFloor::Finish(bool arbitrated, std::uint64_t generation) {
  std::unique_lock order(sendOrder_);
  std::optional<std::uint8_t> handOver;
  {
    std::lock_guard lock(mutex_);
    --marks_[std::this_thread::get_id()].inside;
    localActive_ = false;
    // After a link loss the floor won on the old link is void, and a release or grant sent now
    // would reach the wrong link. Otherwise a queued peer request turns Ours into Peers and sends
    // a grant, and with none queued the state turns Idle and a release goes out.
    if (arbitrated && generation == generation_ && state_ == State::Ours) {
      if (peerPending_) {
        peerPending_ = false;
        state_ = State::Peers;
        handOver = ccFloorGrant;
      } else {
        state_ = State::Idle;
        handOver = ccFloorRelease;
      }
    }
    changed_.notify_all();
  }
  if (handOver) hooks_.send(*handOver);
  order.unlock();
  // While an exception unwinds, queued conversations stay in the mark for a later RunDeferred on
  // this thread.
  if (std::uncaught_exceptions() == 0) RunDeferred();
}

// Runs a conversation without asking for the floor. It may nest in a RunLocal that is still
// waiting, whose pump brought it here; only a thread already inside a conversation queues it.
ConversationFloor::Outcome ConversationFloor::RunServed(const std::function<void()>& conversation) {
  {
    std::lock_guard lock(mutex_);
    ThreadMark& mark = marks_[std::this_thread::get_id()];
    if (mark.inside > 0) {
      mark.deferred.push_back({true, conversation});
      return Outcome::Deferred;
    }
    ++mark.inside;
    ++mark.serving;
  }
  struct Leave {
    ConversationFloor& floor;
    ~Leave() {
      {
        std::lock_guard lock(floor.mutex_);
        ThreadMark& mark = floor.marks_[std::this_thread::get_id()];
        --mark.inside;
        --mark.serving;
      }
      if (std::uncaught_exceptions() == 0) floor.RunDeferred();
    }
  } leave{*this};
  conversation();
  return Outcome::Ran;
}

void ConversationFloor::RunDeferred() {
  const auto me = std::this_thread::get_id();
  for (;;) {
    Deferred next;
    {
      std::lock_guard lock(mutex_);
      // Looked up afresh in each round, because the conversation just run ends with a RunDeferred
      // of its own that may have erased the mark.
      auto found = marks_.find(me);
      if (found == marks_.end()) return;
      ThreadMark& mark = found->second;
      if (mark.inside > 0 || mark.waiting) return;  // the outermost conversation runs them
      if (mark.deferred.empty()) {
        marks_.erase(found);
        return;
      }
      next = std::move(mark.deferred.front());
      mark.deferred.erase(mark.deferred.begin());
    }
    if (next.served)
      RunServed(next.conversation);
    else
      RunLocal(next.conversation);
  }
}

// Returns with the lock held, true once ready() holds and false after Stop or a link loss.
// Readiness is tested first, so a condition already met wins over a loss.
bool ConversationFloor::WaitUntil(std::unique_lock<std::mutex>& lock, std::uint64_t generation,
                                  const std::function<bool()>& ready) {
  const bool pump = hooks_.ui && hooks_.ui->OnUiThread();
  for (;;) {
    if (ready()) return true;
    if (stopped_ || generation != generation_) return false;
    if (!pump) {
      changed_.wait(lock);
      continue;
    }
    lock.unlock();
    hooks_.ui->PumpExceptInput();  // serves the peer's conversation while this one waits
    lock.lock();
    // The state may have changed while the lock was released for pumping; without this second
    // look, that change would be noticed only after the timed wait.
    if (ready()) return true;
    if (stopped_ || generation != generation_) return false;
    changed_.wait_for(lock, kPumpInterval);
  }
}

void ConversationFloor::OnRecord(std::uint8_t code) {
  std::lock_guard order(sendOrder_);
  std::optional<std::uint8_t> answer;
  {
    std::lock_guard lock(mutex_);
    if (!arbitrate_) return;
    switch (code) {
      case ccFloorHello:
        peerArbitrates_ = true;
        break;
      case ccFloorRequest:
        // When both PCs ask at once, the side whose firstInHandshake() is true queues the peer's
        // request and the other side grants, so the two do not wait for each other.
        if (state_ == State::Ours || (requesting_ && state_ == State::Idle && hooks_.firstInHandshake())) {
          peerPending_ = true;  // granted when this PC's conversation is over
          answer = ccFloorQueued;
        } else {
          // An own request stays open here and is met by the grant the peer sends when it
          // finishes.
          state_ = State::Peers;
          answer = ccFloorGrant;
        }
        break;
      case ccFloorGrant:
        if (requesting_) {
          requesting_ = false;
          granted_ = true;
          state_ = State::Ours;
        }
        break;
      case ccFloorRelease:
        if (state_ == State::Peers) state_ = State::Idle;
        break;
      default:  // ccFloorQueued: the grant follows
        break;
    }
    changed_.notify_all();
  }
  if (answer) hooks_.send(*answer);
}

void ConversationFloor::LinkLost() {
  std::lock_guard lock(mutex_);
  ++generation_;
  // localActive_ is left alone, since the conversation still running clears it in Finish.
  state_ = State::Idle;
  requesting_ = granted_ = peerPending_ = false;
  changed_.notify_all();
}

void ConversationFloor::LinkOpened() {
  std::lock_guard lock(mutex_);
  // The peer of a new link counts as not arbitrating until its ccFloorHello arrives.
  peerArbitrates_ = false;
  changed_.notify_all();
}

void ConversationFloor::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace norvalis
