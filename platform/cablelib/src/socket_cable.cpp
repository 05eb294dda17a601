// The socket cable. The end that attaches second dials the first over the rendezvous and hands it,
// with its greeting, one end of a socket pair for each pipe; the rendezvous connection itself carries
// the control records. Three sockets, so each stream has its own flow control and a full pipe never
// holds up another. Close and loss shut the sockets down, which wakes every blocked call; an eventfd
// wakes the thread that waits for the dialling end.
#include "cablelib/socket_cable.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <optional>
#include <thread>

#include "socketlink/fd.h"
#include "socketlink/rendezvous.h"
#include "socketlink/spin.h"

namespace cablelib {
namespace {

using socketlink::Fd;

constexpr char kRendezvousName[] = "cable";
constexpr std::array<std::uint8_t, 8> kGreeting = {'N', 'V', 'C', 'A', 'B', 'L', 'E', '1'};
constexpr int kPassedPipes = 2;
// A connection that says nothing is dropped after this long, so it cannot block real peers.
constexpr int kGreetingWaitMs = 1000;
constexpr int kStreamBuffer = 4 << 20;

// What one poll found.
enum class Ready { Stream, Woken, Broken };

Ready WaitFor(int fd, short events, int wakeFd, int timeoutMs = -1) {
  std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{wakeFd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Ready::Broken;
    if (fds[1].revents) return Ready::Woken;
    if (fds[0].revents & events) return Ready::Stream;
    return Ready::Broken;  // error or hang-up without anything to read or room to write
  }
}

// A greeting on the wire: the eight payload bytes and room for the passed pipe sockets.
struct GreetingMessage {
  GreetingMessage() {
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  GreetingMessage(const GreetingMessage&) = delete;
  GreetingMessage& operator=(const GreetingMessage&) = delete;

  std::array<std::uint8_t, kGreeting.size()> payload{};
  iovec io{payload.data(), payload.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kPassedPipes)] = {};
  msghdr message{};
};

bool SendGreeting(int fd, const std::array<int, kPassedPipes>& pipes) {
  GreetingMessage greeting;
  greeting.payload = kGreeting;
  cmsghdr* header = CMSG_FIRSTHDR(&greeting.message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int) * kPassedPipes);
  std::memcpy(CMSG_DATA(header), pipes.data(), sizeof(int) * kPassedPipes);
  ssize_t sent;
  do {
    sent = ::sendmsg(fd, &greeting.message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(greeting.payload.size());
}

// The two pipe sockets of a greeting, or nothing when the connection is no cable end.
std::optional<std::array<Fd, kPassedPipes>> ReceiveGreeting(int fd, int wakeFd) {
  if (WaitFor(fd, POLLIN, wakeFd, kGreetingWaitMs) != Ready::Stream) return std::nullopt;
  GreetingMessage greeting;
  msghdr& message = greeting.message;
  ssize_t received;
  do {
    received = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);

  std::array<Fd, kPassedPipes> pipes;
  std::size_t passed = 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int passedFd;
      std::memcpy(&passedFd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      Fd owned(passedFd);  // every passed descriptor is closed unless kept
      if (passed < kPassedPipes) pipes[passed] = std::move(owned);
      ++passed;
    }
  }
  const bool whole = received == static_cast<ssize_t>(greeting.payload.size()) && greeting.payload == kGreeting &&
                     (message.msg_flags & MSG_CTRUNC) == 0 && passed == kPassedPipes;
  if (!whole) return std::nullopt;
  return pipes;
}

// One attachment of an end: from Open to Close or loss.
class Session {
 public:
  enum class State { Waiting, Paired, Ended };

  Session(std::unique_ptr<socketlink::Rendezvous> rendezvous, Fd wake)
      : rendezvous_(std::move(rendezvous)), wake_(std::move(wake)) {}
  ~Session() { End(); }

  // The end attached second dials the first: hand over the pipes and the link is up.
  bool Dial(Fd control) {
    std::array<std::array<int, 2>, kPassedPipes> pairs{};
    std::array<Fd, 2 * kPassedPipes> owned;
    for (int i = 0; i < kPassedPipes; ++i) {
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pairs[i].data()) != 0) return false;
      owned[2 * i] = Fd(pairs[i][0]);
      owned[2 * i + 1] = Fd(pairs[i][1]);
    }
    if (!SendGreeting(control.get(), {pairs[0][1], pairs[1][1]})) return false;
    Pair(std::move(control), std::move(owned[0]), std::move(owned[2]));
    return true;
  }

  void StartListening() {
    acceptor_ = std::thread([this] { Listen(); });
  }

  State state() const { return state_.load(std::memory_order_acquire); }
  // Calls past their look at the state: waiting for the pairing or inside their send or recv.
  int CallsWaiting() const { return callsWaiting_.load(); }

  // True when the peer hung up although no call has noticed yet.
  bool PeerHungUp() {
    if (state() != State::Paired) return false;
    std::array<pollfd, kStreamCount> fds{};
    for (int i = 0; i < kStreamCount; ++i) fds[i] = pollfd{streams_[i].get(), POLLRDHUP, 0};
    int n;
    do {
      n = ::poll(fds.data(), fds.size(), 0);
    } while (n < 0 && errno == EINTR);
    for (const pollfd& fd : fds)
      if (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    return false;
  }

  // Ends the attachment: wakes every blocked call, shows the peer the link is gone, frees the slot.
  void End() {
    {
      std::lock_guard lock(mutex_);
      if (state_.load() != State::Ended) {
        state_.store(State::Ended, std::memory_order_release);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
        for (Fd& stream : streams_)
          if (stream) ::shutdown(stream.get(), SHUT_RDWR);
      }
    }
    changed_.notify_all();
    std::lock_guard lock(retireMutex_);
    if (acceptor_.joinable() && acceptor_.get_id() != std::this_thread::get_id()) acceptor_.join();
    rendezvous_.reset();
  }

  // Blocking calls: End() shuts the sockets down, which wakes a blocked send or recv at once.
  bool Write(Stream stream, std::span<const std::uint8_t> bytes) {
    const int s = static_cast<int>(stream);
    std::lock_guard writer(writeLocks_[s]);
    return Transfer(s, bytes, [](int fd, const std::uint8_t* at, std::size_t size) {
      return ::send(fd, at, size, MSG_NOSIGNAL);
    });
  }

  bool Read(Stream stream, std::span<std::uint8_t> bytes) {
    const int s = static_cast<int>(stream);
    std::lock_guard reader(readLocks_[s]);
    {
      std::unique_lock lock(mutex_);
      const Counted waiting(callsWaiting_);
      changed_.wait(lock, [this] { return state_.load() != State::Waiting; });
    }
    // What is there already is taken at once; when nothing is, the peer's bytes are often
    // microseconds away, so look for them a while before sleeping in recv.
    return Transfer(s, bytes, [first = true](int fd, std::uint8_t* at, std::size_t size) mutable {
      if (std::exchange(first, false)) {
        const ssize_t n = ::recv(fd, at, size, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
        pollfd readable{fd, POLLIN, 0};
        socketlink::PollSpinning(&readable, 1, 0);
      }
      return ::recv(fd, at, size, MSG_WAITALL);  // 0: the peer closed or died, or this end was closed
    });
  }

 private:
  // Counts a call in `calls` for as long as it lives.
  struct Counted {
    explicit Counted(std::atomic<int>& calls) : calls(calls) { ++calls; }
    ~Counted() { --calls; }
    std::atomic<int>& calls;
  };

  // Moves all of `bytes` with `io` (send or recv); a failure of the socket is the loss of the link.
  template <class Byte, class Io>
  bool Transfer(int stream, std::span<Byte> bytes, Io io) {
    if (state() != State::Paired) return false;
    const int fd = streams_[stream].get();  // set before the state turned Paired
    const Counted waiting(callsWaiting_);
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (state() != State::Paired) return false;
      const ssize_t n = io(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (!(n < 0 && errno == EINTR)) {
        return Lost();
      }
    }
    return true;
  }

  void Pair(Fd control, Fd pipe0, Fd pipe1) {
    {
      std::lock_guard lock(mutex_);
      if (state_.load() != State::Waiting) return;  // ended meanwhile: the streams just close
      streams_ = {std::move(control), std::move(pipe0), std::move(pipe1)};
      // Room for several bulk blocks in flight, so a sender seldom waits for the reader to wake.
      const int buffer = kStreamBuffer;
      for (Fd& stream : streams_) ::setsockopt(stream.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
      state_.store(State::Paired, std::memory_order_release);
    }
    changed_.notify_all();
  }

  // Acceptor thread: waits for the dialling end, checks it and pairs.
  void Listen() {
    while (state() == State::Waiting) {
      if (WaitFor(rendezvous_->listenFd(), POLLIN, wake_.get()) != Ready::Stream) return;
      Fd control = rendezvous_->Accept();  // refuses other users
      if (!control) continue;
      auto pipes = ReceiveGreeting(control.get(), wake_.get());
      if (!pipes) continue;  // not a cable end: dropped
      Pair(std::move(control), std::move((*pipes)[0]), std::move((*pipes)[1]));
      return;
    }
  }

  bool Lost() {
    End();
    return false;
  }

  std::unique_ptr<socketlink::Rendezvous> rendezvous_;
  Fd wake_;
  std::atomic<State> state_{State::Waiting};
  std::atomic<int> callsWaiting_{0};
  std::array<Fd, kStreamCount> streams_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<std::mutex, kStreamCount> readLocks_;
  std::array<std::mutex, kStreamCount> writeLocks_;
  std::mutex retireMutex_;
  std::thread acceptor_;
};

class SocketCableEnd : public CableEnd {
 public:
  explicit SocketCableEnd(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~SocketCableEnd() override { Close(); }

  bool Open() override {
    std::lock_guard lock(mutex_);
    if (session_ && session_->PeerHungUp()) session_->End();
    if (session_ && session_->state() != Session::State::Ended) return true;
    session_.reset();
    auto rendezvous = socketlink::Rendezvous::Attach(folder_, kRendezvousName, socketlink::kAnyEnd, nullptr);
    if (!rendezvous) return false;
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return false;
    Fd initial = rendezvous->TakeInitialStream();
    auto session = std::make_shared<Session>(std::move(rendezvous), std::move(wake));
    // A peer that vanished while we dialled leaves us listening for the next one.
    if (!initial || !session->Dial(std::move(initial))) session->StartListening();
    session_ = std::move(session);
    return true;
  }

  void Close() override {
    std::shared_ptr<Session> session;
    {
      std::lock_guard lock(mutex_);
      session = std::exchange(session_, nullptr);
    }
    if (session) session->End();
  }

  bool Write(Stream stream, std::span<const std::uint8_t> bytes) override {
    const auto session = Current();
    return session && session->Write(stream, bytes);
  }

  bool Read(Stream stream, std::span<std::uint8_t> bytes) override {
    const auto session = Current();
    return session && session->Read(stream, bytes);
  }

  int CallsWaiting() const override {
    const auto session = Current();
    return session ? session->CallsWaiting() : 0;
  }

 private:
  std::shared_ptr<Session> Current() const {
    std::lock_guard lock(mutex_);
    return session_;
  }

  const std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::shared_ptr<Session> session_;
};

}  // namespace

std::shared_ptr<CableEnd> MakeSocketCableEnd(std::filesystem::path folder) {
  return std::make_shared<SocketCableEnd>(std::move(folder));
}

}  // namespace cablelib
