// One end of a bridge cable: the rendezvous it attached, the stream to the peer, and the library's
// own thread, which accepts the peer, reads every frame, hands it to a server or a waiting caller
// and raises the link events, which an event thread of the link delivers. That thread never blocks
// on anything but the socket, so a peer's writes always drain; bulk senders keep within a window,
// so what waits here stays bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "event_thread.h"
#include "mailbox.h"
#include "socketlink/fd.h"
#include "socketlink/frames.h"
#include "socketlink/rendezvous.h"
#include "transfer/cable.h"
#include "win32/machine.h"

namespace transfer::detail {

class Server;

class Link {
 public:
  // Attaches this machine's end of cable `cable`. Null, with `why`, when the cable is unplugged,
  // both ends are taken or the cable folder is not private.
  static std::shared_ptr<Link> Open(win32::Machine& machine, int cable, std::string* why);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Ends the peer session (the peer sees event 4), detaches and joins the library's threads; no
  // event of this link is raised after it returns. Events queued before are delivered first, unless
  // a callback runs past the bound (kCallbackWaitMs): it is then left to return by itself.
  void Close();

  win32::Machine& machine() const { return machine_; }
  int cable() const { return cable_; }
  Hooks& hooks() const { return *hooks_; }
  std::chrono::steady_clock::duration HostTime(std::uint32_t ms) const { return machine_.clock().toHost(ms); }

  // The peer session now up (numbered from 1), 0 while there is none.
  std::uint64_t session() const { return session_.load(); }
  bool closing() const { return closing_.load(); }
  // True once `session` is over (or the link closes): a wait for its replies is pointless.
  bool SessionOver(std::uint64_t session) const { return closing() || this->session() != session; }

  // Sends one frame in peer session `session`; false at once when that session is not up, or when
  // the stream broke (the link then drops).
  bool Send(std::uint64_t session, FrameType type, std::span<const std::uint8_t> payload,
            std::span<const std::uint8_t> tail = {});
  // One outgoing frame: its type, a payload and an optional tail sent after it.
  struct OutFrame {
    FrameType type;
    std::span<const std::uint8_t> payload, tail;
  };
  // Sends `frames` back to back in one write, as Send would one by one; the peer reads the same
  // frames, but wakes once for them all.
  bool SendAll(std::uint64_t session, std::span<const OutFrame> frames);
  // Sends a frame of `payload` followed by the next `count` bytes of `file`, which the host moves
  // from the file to the socket without a copy here. `*fromFile` says how many the file gave; the
  // rest of the frame is zeros then, and the file's error is set. False as Send.
  bool SendWithFileTail(std::uint64_t session, FrameType type, std::span<const std::uint8_t> payload, HANDLE file,
                        DWORD count, DWORD* fromFile);
  // A command packet for peer session `session`, through the test hooks and the request log.
  bool SendPacket(std::uint64_t session, std::span<const std::uint8_t> packet);
  // Takes back the body of a frame once it was handled, so the next one is read into memory that
  // is neither allocated nor cleared again: a bulk frame's for the next bulk frame, a small one's
  // for the next small one (else the reading and the handling thread contend for the allocator).
  void Recycle(std::vector<std::uint8_t>&& body);
  // Breaks the stream; the library's thread then ends the session.
  void DropPeer();
  // Waits until the first `count` link events raised reached the callback (or were dropped), at
  // most `timeoutMs` of program time.
  bool AwaitEvents(std::uint64_t count, DWORD timeoutMs) const {
    return events_->AwaitDelivered(count, HostTime(timeoutMs));
  }
  void NotifyPlugged(bool plugged);

  Mailbox packets, pushReplies, uploadReplies, downloadReplies;
  // A multi-file transfer is a dialogue: one upload and one download caller at a time.
  std::mutex uploadCaller, downloadCaller;
  std::optional<MULTIFILE_CHECK> uploadCheck;  // the answer to the last upload header, if it asked
  std::atomic<std::uint32_t> nextId{1};
  // Room for this end's pushes in flight, which the peer caps.
  std::counting_semaphore<kMostPushesInFlight> pushRoom{kMostPushesInFlight};

 private:
  struct Stream {
    explicit Stream(socketlink::Fd fd) : fd(std::move(fd)) {}
    socketlink::Fd fd;
    std::mutex writing;
  };

  Link(win32::Machine& machine, int cable, std::shared_ptr<Hooks> hooks);
  // The stream of peer session `session`, while it is up and the cable plugged.
  std::shared_ptr<Stream> StreamOf(std::uint64_t session) const;
  bool Attach(std::string* why);
  void Run();
  void Wake();
  void ApplyPlugState();
  void Adopt(socketlink::Fd fd);
  void ReadStream();
  bool Dispatch(std::vector<std::uint8_t>& body);
  std::vector<std::uint8_t> TakeSpare(bool bulk);
  void EndSession(bool raiseEvents);
  void Raise(std::uint32_t event);
  std::shared_ptr<Stream> CurrentStream() const;

  win32::Machine& machine_;
  const int cable_;
  std::shared_ptr<Hooks> hooks_;
  std::unique_ptr<socketlink::Rendezvous> rendezvous_;  // the library's thread only
  socketlink::Fd wakeRead_, wakeWrite_;
  std::atomic<bool> closing_{false}, wantPlugged_{true}, pulled_{false};

  mutable std::mutex streamMutex_;
  std::shared_ptr<Stream> stream_;
  std::atomic<std::uint64_t> session_{0};
  std::uint64_t sessionsSeen_ = 0;
  bool helloReceived_ = false;
  socketlink::FrameReader reader_{kMaxFrameBody};
  // What the next frame is read into: a recycled body, of full size after a bulk frame.
  std::vector<std::uint8_t> body_;
  bool lastWasBulk_ = false;
  std::mutex sparesMutex_;
  std::vector<std::vector<std::uint8_t>> bulkSpares_, smallSpares_;

  std::unique_ptr<Server> push_, upload_, download_;
  std::unique_ptr<EventThread> events_;
  std::thread thread_;
  std::mutex closeMutex_;
  bool closed_ = false;
};

}  // namespace transfer::detail
