// What only the socket cable can show: a peer process killed outright, strangers at the rendezvous
// and a rendezvous folder others may enter.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "cable_rig.h"

namespace cablelib {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SocketCable, APeerKilledOutrightWakesTheBlockedReaderAndANewPeerPairs) {
  SocketRig rig;
  auto local = rig.end(0);
  ASSERT_TRUE(local->Open());
  // The child leaves only through _exit or a signal, so it never runs the rig's destructor, which
  // would delete the folder the parent still uses.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto peer = rig.end(1);
    if (!peer->Open()) ::_exit(2);
    if (!suite::Eventually([&] { return peer->Write(Stream::Control, Bytes(8, 0x11)); })) ::_exit(3);
    ::pause();
    ::_exit(0);
  }
  // Receiving the child's record proves the pairing before anything is killed.
  Bytes got(8);
  auto first = Bounded([&] { return local->Read(Stream::Control, got); });
  ASSERT_TRUE(Finished(first));
  ASSERT_TRUE(first.get());
  auto blocked = Bounded([&] {
    Bytes frame(65536);
    return local->Read(Stream::Pipe1, frame);
  });
  // The kill must find the read already blocked, as nothing is ever written to Pipe1; otherwise
  // waking a waiting call would go untested.
  ASSERT_TRUE(suite::Eventually([&] { return local->CallsWaiting() == 1; }));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(Finished(blocked));
  EXPECT_FALSE(blocked.get());

  auto next = rig.end(1);
  // This calls Open on the local end again with no Close in between, and expects true.
  OpenAndPair(*local, *next);
  next->Close();
  local->Close();
}

TEST(SocketCable, AConnectionThatIsNoCableEndIsDroppedAndTheRealPeerStillPairs) {
  SocketRig rig;
  auto first = rig.end(0);
  ASSERT_TRUE(first->Open());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (rig.folder() / "netcable" / "cable" / "end0.sock").string();
  // The zeroed struct and the spared last byte keep the path terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int stranger = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(stranger, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const char junk[] = "GET / HTTP/1.0\r\n\r\n";
  // Sends 19 bytes, the terminating null included; MSG_NOSIGNAL turns a closed peer into an error
  // instead of a SIGPIPE.
  ASSERT_GT(::send(stranger, junk, sizeof junk, MSG_NOSIGNAL), 0);
  char reply;
  // 0 is an orderly close and -1 a reset; only a byte received would fail.
  EXPECT_LE(::recv(stranger, &reply, 1, 0), 0) << "the stranger should be hung up on";
  ::close(stranger);

  auto second = rig.end(1);
  OpenAndPair(*first, *second);
  first->Close();
  second->Close();
}

TEST(SocketCable, ARendezvousOthersMayEnterIsRefused) {
  TempFolder folder;
  // mkdtemp makes the folder 0700; 0755 lets group and others list and enter it, which is enough
  // for Open to fail.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  EXPECT_FALSE(MakeSocketCableEnd(folder.path())->Open());
}

}  // namespace
}  // namespace cablelib
