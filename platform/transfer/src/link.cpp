#include "link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "cable_state.h"
#include "bytes/little_endian.h"
#include "server.h"
#include "service.h"
#include "socketlink/spin.h"
#include "transfer/transfer.h"
#include "win32/threads.h"
#include "win32/transmit_file.h"

namespace transfer::detail {
namespace {

// What a peer may leave unread with us before it counts as misbehaving: a push window and its
// frames' heads, or a few hundred command packets.
constexpr std::size_t kInboxLimit = 16u << 20;
constexpr std::size_t kPacketLimit = 1024;
constexpr std::uint32_t kProtocolVersion = 1;
// Frames this long are read straight into their body (socketlink's large-frame path).
constexpr std::size_t kBulkFrame = 64 * 1024;
// Recycled bodies kept for the next frames: enough for the push server to run a few behind.
constexpr std::size_t kMostSpares = 8;

std::string RendezvousName(int cable) { return "PIPEDEV-" + std::to_string(cable); }

// A frame's length word and type byte, for a body of `body` bytes after the type.
using FrameHead = std::array<std::uint8_t, socketlink::kFrameHeaderBytes + 1>;
FrameHead HeadOf(FrameType type, std::uint64_t body) {
  FrameHead head;
  const std::uint64_t length = 1 + body;
  static_assert(socketlink::kFrameHeaderBytes == sizeof(std::uint32_t));
  le::Write(head.data(), std::uint32_t(length));
  head[socketlink::kFrameHeaderBytes] = std::uint8_t(type);
  return head;
}

bool FitsAFrame(std::uint64_t body) { return 1 + body <= 0xFFFFFFFFu; }

// Writes several frames with as few calls as the socket allows, for when a sender has them all at
// hand. Every frame is written whole, as socketlink::WriteFrame writes one.
bool WriteFrames(int fd, std::span<const Link::OutFrame> frames) {
  constexpr std::size_t kMostFrames = 4, kPiecesPerFrame = 3;
  if (frames.size() > kMostFrames) return false;
  FrameHead heads[kMostFrames];
  iovec pieces[kMostFrames * kPiecesPerFrame];
  std::size_t count = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& frame = frames[i];
    const std::uint64_t body = frame.payload.size() + frame.tail.size();
    if (!FitsAFrame(body)) return false;
    heads[i] = HeadOf(frame.type, body);
    pieces[count++] = {heads[i].data(), heads[i].size()};
    for (auto part : {frame.payload, frame.tail}) {
      if (!part.empty()) pieces[count++] = {const_cast<std::uint8_t*>(part.data()), part.size()};
    }
  }
  return socketlink::SendPieces(fd, pieces, count);
}

// Sends `count` zero bytes.
bool SendZeros(int fd, std::size_t count) {
  static constexpr std::uint8_t kZeros[4096] = {};
  while (count > 0) {
    iovec piece{const_cast<std::uint8_t*>(kZeros), std::min(count, sizeof kZeros)};
    count -= piece.iov_len;
    if (!socketlink::SendPieces(fd, &piece, 1)) return false;
  }
  return true;
}

}  // namespace

Link::Link(win32::Machine& machine, int cable, std::shared_ptr<Hooks> hooks)
    : machine_(machine), cable_(cable), hooks_(std::move(hooks)) {}

std::shared_ptr<Link> Link::Open(win32::Machine& machine, int cable, std::string* why) {
  if (!CablePlugged(machine, cable)) {
    *why = RendezvousName(cable) + " is not plugged in";
    return nullptr;
  }
  std::shared_ptr<Link> link(new Link(machine, cable, HooksFor(machine, cable)));
  if (!WatchPlugs(machine, cable, link)) {
    *why = RendezvousName(cable) + " is open on this machine already";
    return nullptr;
  }
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *why = "cannot make a wake-up pipe";
    return nullptr;
  }
  link->wakeRead_ = socketlink::Fd(pipe[0]);
  link->wakeWrite_ = socketlink::Fd(pipe[1]);
  if (!link->Attach(why)) return nullptr;
  link->push_ = MakePushServer(*link);
  link->upload_ = MakeUploadServer(*link);
  link->download_ = MakeDownloadServer(*link);
  for (auto* server : {link->push_.get(), link->upload_.get(), link->download_.get()}) server->Start();
  win32::MachineScope scope(machine);
  link->events_ = std::make_unique<EventThread>(CallbackSlotOf(machine));
  // The thread keeps its link alive: a link closed from one of its callbacks ends safely.
  link->thread_ = win32::StartThread([link] { link->Run(); });
  return link;
}

Link::~Link() { Close(); }

bool Link::Attach(std::string* why) {
  rendezvous_ = socketlink::Rendezvous::Attach(CableFolder(machine_), RendezvousName(cable_), socketlink::kAnyEnd, why);
  return rendezvous_ != nullptr;
}

void Link::Close() {
  std::lock_guard lock(closeMutex_);
  if (closed_) return;
  closed_ = true;
  closing_ = true;
  Wake();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // closed on its own thread: it ends by itself
    } else {
      thread_.join();
    }
  }
  if (events_) events_->Stop(HostTime(kCallbackWaitMs));
  for (auto* box : {&packets, &pushReplies, &uploadReplies, &downloadReplies}) box->Wake();
  for (auto* server : {push_.get(), upload_.get(), download_.get()}) {
    if (server) server->Stop();
  }
}

void Link::Wake() {
  const char byte = 1;
  [[maybe_unused]] auto ignored = ::write(wakeWrite_.get(), &byte, 1);
}

void Link::NotifyPlugged(bool plugged) {
  if (!plugged) pulled_ = true;  // kept until the link thread ends the session, even if plugged back first
  wantPlugged_ = plugged;
  Wake();
}

std::shared_ptr<Link::Stream> Link::CurrentStream() const {
  std::lock_guard lock(streamMutex_);
  return stream_;
}

void Link::Run() {
  if (rendezvous_) {
    Raise(TRANSFER_EVENT_DEVICE_ATTACH);
    if (auto stream = rendezvous_->TakeInitialStream()) Adopt(std::move(stream));
  }
  while (!closing_) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wakeRead_.get(), POLLIN, 0};
    const nfds_t listenAt = rendezvous_ ? count : 0;
    if (rendezvous_) fds[count++] = {rendezvous_->listenFd(), POLLIN, 0};
    auto stream = CurrentStream();
    const nfds_t streamAt = stream ? count : 0;
    if (stream) fds[count++] = {stream->fd.get(), POLLIN, 0};
    if (socketlink::PollSpinning(fds, count, -1) < 0) continue;  // EINTR

    if (fds[0].revents) {
      char drain[64];
      while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
      }
      if (closing_) break;
      ApplyPlugState();
      continue;  // the set of descriptors may have changed
    }
    if (listenAt && (fds[listenAt].revents & POLLIN)) {
      if (auto incoming = rendezvous_->Accept()) {
        // Only the other end's owner can be here: the peer came back before we saw it go.
        if (stream) EndSession(true);
        Adopt(std::move(incoming));
        continue;
      }
    }
    if (streamAt && fds[streamAt].revents) ReadStream();
  }
  EndSession(false);
  rendezvous_.reset();
}

void Link::ApplyPlugState() {
  const bool pulled = pulled_.exchange(false);
  if ((pulled || !wantPlugged_) && rendezvous_) {
    EndSession(true);
    rendezvous_.reset();
    Raise(TRANSFER_EVENT_DEVICE_DETACH);
  }
  if (wantPlugged_ && !rendezvous_) {
    std::string why;
    if (!Attach(&why)) return;
    Raise(TRANSFER_EVENT_DEVICE_ATTACH);
    if (auto stream = rendezvous_->TakeInitialStream()) Adopt(std::move(stream));
  }
}

void Link::Adopt(socketlink::Fd fd) {
  // Room for a push window's worth in flight, so bulk data moves in few, large writes.
  const int buffer = 4 << 20;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  auto stream = std::make_shared<Stream>(std::move(fd));
  {
    std::lock_guard lock(streamMutex_);
    stream_ = stream;
    helloReceived_ = false;
  }
  reader_ = socketlink::FrameReader(kMaxFrameBody);
  Writer hello;
  hello.u8(std::uint8_t(FrameType::Hello)).u32(kHelloMagic).u32(kProtocolVersion);
  std::lock_guard writing(stream->writing);
  if (!socketlink::WriteFrame(stream->fd.get(), {hello.bytes()})) ::shutdown(stream->fd.get(), SHUT_RDWR);
}

void Link::ReadStream() {
  auto stream = CurrentStream();
  if (!stream) return;
  for (;;) {
    // The reader swaps a bulk frame's body with the one it is given and reads the next bulk frame
    // into that, and copies a small frame into it: given a recycled body of the right kind, it
    // neither allocates nor clears memory.
    if (body_.empty()) body_ = TakeSpare(lastWasBulk_);
    switch (reader_.Next(stream->fd.get(), body_)) {
      case socketlink::FrameReader::Result::Frame: {
        std::vector<std::uint8_t> body = std::move(body_);
        body_.clear();
        lastWasBulk_ = body.size() >= kBulkFrame;
        // A small frame read into a recycled body gives the spare room back.
        if (!lastWasBulk_ && body.capacity() >= kBulkFrame) body.shrink_to_fit();
        if (!Dispatch(body)) {
          EndSession(true);  // garbage from the peer
          return;
        }
        continue;
      }
      case socketlink::FrameReader::Result::NeedMore:
        return;
      default:
        EndSession(true);
        return;
    }
  }
}

bool Link::Dispatch(std::vector<std::uint8_t>& body) {
  if (body.empty()) return false;
  const auto type = FrameType(body[0]);
  if (type == FrameType::Hello) {
    Reader in(std::span<const std::uint8_t>(body).subspan(1));
    const bool good = in.u32() == kHelloMagic && in.u32() == kProtocolVersion && in.done();
    if (!good || helloReceived_) return false;
    // Packets an earlier peer left unread mean nothing to this one.
    packets.Clear();
    {
      std::lock_guard lock(streamMutex_);
      helloReceived_ = true;
      session_ = ++sessionsSeen_;
    }
    Raise(TRANSFER_EVENT_PEER_EXIST);
    return true;
  }
  if (!helloReceived_) return false;

  Frame frame;
  frame.session = session_;
  frame.type = type;
  frame.eventsBefore = events_->Raised();
  frame.body = std::move(body);
  switch (type) {
    case FrameType::Packet:
      if (frame.payload().empty() || frame.payload().size() > TRANSFER_MAX_PACKET) return false;
      if (packets.Count() >= kPacketLimit) return false;
      hooks_->Record({LogEntry::Kind::PacketDelivered, le::FirstWord(frame.payload()),
                      std::uint32_t(frame.payload().size()), {}, true});
      packets.Put(std::move(frame));
      return true;
    case FrameType::PushBegin:
    case FrameType::PushData:
    case FrameType::PushEnd:
    case FrameType::PushAbort:
      if (push_->PendingBytes() > kInboxLimit) return false;
      push_->Deliver(std::move(frame));
      return true;
    case FrameType::UploadCall:
      if (upload_->PendingBytes() > kInboxLimit) return false;
      upload_->Deliver(std::move(frame));
      return true;
    case FrameType::DownloadCall:
      if (download_->PendingBytes() > kInboxLimit) return false;
      download_->Deliver(std::move(frame));
      return true;
    case FrameType::PushCredit:
    case FrameType::PushResult:
      pushReplies.Put(std::move(frame));
      return true;
    case FrameType::UploadReply:
      uploadReplies.Put(std::move(frame));
      return true;
    case FrameType::DownloadReply:
      downloadReplies.Put(std::move(frame));
      return true;
    default:
      return false;
  }
}

void Link::EndSession(bool raiseEvents) {
  bool wasUp = false;
  {
    std::lock_guard lock(streamMutex_);
    wasUp = session_ != 0;
    session_ = 0;
    helloReceived_ = false;
    if (stream_) ::shutdown(stream_->fd.get(), SHUT_RDWR);
    stream_.reset();
  }
  // Packets already delivered stay readable; waiting readers and callers learn of the loss.
  for (auto* box : {&packets, &pushReplies, &uploadReplies, &downloadReplies}) box->Wake();
  if (wasUp) {
    for (auto* server : {push_.get(), upload_.get(), download_.get()}) server->EndOfSession();
    if (raiseEvents) Raise(TRANSFER_EVENT_PEER_QUIT);
  }
}

void Link::Raise(std::uint32_t event) { events_->Raise(event); }

bool Link::Send(std::uint64_t session, FrameType type, std::span<const std::uint8_t> payload,
                std::span<const std::uint8_t> tail) {
  const OutFrame frame{type, payload, tail};
  return SendAll(session, {&frame, 1});
}

std::shared_ptr<Link::Stream> Link::StreamOf(std::uint64_t session) const {
  std::lock_guard lock(streamMutex_);
  // A pulled cable carries nothing from the moment it is pulled, not once the link thread notices.
  if (session_ == 0 || session_ != session || closing_ || !wantPlugged_ || pulled_) return nullptr;
  return stream_;
}

bool Link::SendAll(std::uint64_t session, std::span<const OutFrame> frames) {
  const auto stream = StreamOf(session);
  if (!stream) return false;
  std::lock_guard writing(stream->writing);
  if (WriteFrames(stream->fd.get(), frames)) return true;
  ::shutdown(stream->fd.get(), SHUT_RDWR);
  return false;
}

bool Link::SendWithFileTail(std::uint64_t session, FrameType type, std::span<const std::uint8_t> payload, HANDLE file,
                            DWORD count, DWORD* fromFile) {
  *fromFile = 0;
  const auto stream = StreamOf(session);
  if (!stream || !FitsAFrame(payload.size() + std::uint64_t(count))) return false;
  std::lock_guard writing(stream->writing);
  const int fd = stream->fd.get();
  FrameHead head = HeadOf(type, payload.size() + std::uint64_t(count));
  iovec pieces[] = {{head.data(), head.size()}, {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
  if (socketlink::SendPieces(fd, pieces, payload.empty() ? 1 : 2)) {
    // The frame was announced whole: what the file does not give is made up with zeros.
    const DWORD savedError = win32::TransmitFileBytes(file, fd, count, fromFile) ? ERROR_SUCCESS : GetLastError();
    const bool whole = SendZeros(fd, count - *fromFile);
    SetLastError(savedError);
    if (whole) return true;
  }
  ::shutdown(fd, SHUT_RDWR);
  return false;
}

bool Link::SendPacket(std::uint64_t session, std::span<const std::uint8_t> packet) {
  const std::uint32_t word = le::FirstWord(packet);
  const auto refuse = [&] {
    hooks_->Record({LogEntry::Kind::PacketRefused, word, std::uint32_t(packet.size()), {}, false});
    return false;
  };
  auto order = hooks_->OrderLog();
  if (packet.empty() || packet.size() > TRANSFER_MAX_PACKET) return refuse();
  const auto fate = hooks_->BeforePacket(word);
  if (fate == Hooks::PacketFate::DropInstead) {
    DropPeer();
    return refuse();
  }
  if (!Send(session, FrameType::Packet, packet)) return refuse();
  hooks_->Record({LogEntry::Kind::PacketSent, word, std::uint32_t(packet.size()), {}, true});
  if (fate == Hooks::PacketFate::SendThenDrop) DropPeer();
  return true;
}

std::vector<std::uint8_t> Link::TakeSpare(bool bulk) {
  auto lock = spinwait::HoldSoon(sparesMutex_);
  auto& spares = bulk ? bulkSpares_ : smallSpares_;
  if (spares.empty()) return {};
  auto spare = std::move(spares.back());
  spares.pop_back();
  return spare;
}

void Link::Recycle(std::vector<std::uint8_t>&& body) {
  // A smaller bulk body would be cleared up to a chunk's size; a larger small one would be shrunk.
  const bool bulk = body.size() >= kPushChunk;
  if (!bulk && (body.capacity() >= kBulkFrame || body.capacity() == 0)) return;
  auto lock = spinwait::HoldSoon(sparesMutex_);
  auto& spares = bulk ? bulkSpares_ : smallSpares_;
  if (spares.size() < kMostSpares) spares.push_back(std::move(body));
}

void Link::DropPeer() {
  if (auto stream = CurrentStream()) ::shutdown(stream->fd.get(), SHUT_RDWR);
}

}  // namespace transfer::detail
