/*
 * Checks how two ends that know only a folder and a name find each other through Unix sockets. The
 * end that attaches second connects at once and hands that stream out through TakeInitialStream,
 * while the first one gets its side by accepting on its listening socket. Most tests follow this
 * path and then send a frame across to prove that both streams belong together. The others cover
 * refusals: a third end, folders open to others, unusable names and a peer running as another
 * user. Each test works in its own temporary root, removed afterwards.
 */
#include "socketlink/rendezvous.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "socketlink/frames.h"

namespace socketlink {
namespace {

namespace fs = std::filesystem;

// A short private folder per test: socket paths must stay under ~100 bytes.
class Rendezvous_ : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/slXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Only named here, not created: making it with the right mode is left to the code under test.
    folder_ = root_ / "cables";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  std::unique_ptr<Rendezvous> Attach(int end = kAnyEnd, std::string* why = nullptr) {
    return Rendezvous::Attach(folder_, "PIPEDEV-1", end, why);
  }

  // The stream the listening end gets once the other end connected.
  static Fd AcceptWithin(Rendezvous& end, int ms = 5000) {
    pollfd waiting{end.listenFd(), POLLIN, 0};
    // An empty Fd stands for a timeout as well as for a connection that Accept refused.
    if (::poll(&waiting, 1, ms) != 1) return Fd();
    return end.Accept();
  }

  static void ExpectTalk(int from, int to) {
    const std::vector<std::uint8_t> hello{'h', 'i'};
    ASSERT_TRUE(WriteFrame(from, {hello}));
    // A new reader per call is enough, as just one frame travels at a time and nothing of it is
    // left over.
    FrameReader reader(16);
    std::vector<std::uint8_t> body;
    auto result = reader.Next(to, body);
    // At most 500 waits of 10 ms, so a frame that does not come fails the test after about five
    // seconds instead of hanging it.
    for (int i = 0; result == FrameReader::Result::NeedMore && i < 500; ++i) {
      pollfd waiting{to, POLLIN, 0};
      ::poll(&waiting, 1, 10);
      result = reader.Next(to, body);
    }
    EXPECT_EQ(result, FrameReader::Result::Frame);
    EXPECT_EQ(body, hello);
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(Rendezvous_, EndsMeetInEitherOrder) {
  struct Case {
    int first, second;
  };
  // Both ends are destroyed at the close of each pass, which frees the name for the next pair.
  for (Case c : {Case{0, 1}, Case{1, 0}, Case{kAnyEnd, kAnyEnd}}) {
    auto first = Attach(c.first);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->TakeInitialStream()) << "nobody to connect to yet";
    auto second = Attach(c.second);
    ASSERT_TRUE(second);
    EXPECT_NE(first->end(), second->end());
    Fd outgoing = second->TakeInitialStream();
    ASSERT_TRUE(outgoing);
    Fd incoming = AcceptWithin(*first);
    ASSERT_TRUE(incoming);
    ExpectTalk(outgoing.get(), incoming.get());
    ExpectTalk(incoming.get(), outgoing.get());
  }
}

TEST_F(Rendezvous_, AThirdEndIsRefused) {
  auto a = Attach(), b = Attach();
  ASSERT_TRUE(a && b);
  std::string why;
  EXPECT_FALSE(Attach(kAnyEnd, &why));
  EXPECT_NE(why.find("both ends"), std::string::npos) << why;
  // Asking for a certain end that is taken must fail just as asking for any end does.
  EXPECT_FALSE(Attach(b->end(), &why));
}

TEST_F(Rendezvous_, AFreedEndCanBeTakenAgainAndReachesTheStayingEnd) {
  auto staying = Attach();
  auto leaving = Attach();
  ASSERT_TRUE(staying && leaving);
  // Takes the leaving end's connection out of the queue and closes it. Left there, it would be the
  // one accepted below, in place of the newcomer's.
  ASSERT_TRUE(AcceptWithin(*staying));
  const int freed = leaving->end();
  leaving.reset();
  auto comer = Attach();
  ASSERT_TRUE(comer);
  EXPECT_EQ(comer->end(), freed);
  Fd outgoing = comer->TakeInitialStream();
  ASSERT_TRUE(outgoing);
  Fd incoming = AcceptWithin(*staying);
  ASSERT_TRUE(incoming);
  ExpectTalk(outgoing.get(), incoming.get());
}

TEST_F(Rendezvous_, AnEndWhoseProcessDiedIsRecovered) {
  // The child attaches and exits without running destructors; its exit status only tells whether
  // attaching worked.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto end = Attach(0);
    ::_exit(end ? 0 : 1);  // no clean-up: lock and socket file stay as a crash leaves them
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Without the leftover socket file the rest of the test would say nothing about recovery.
  ASSERT_TRUE(fs::exists(folder_ / "PIPEDEV-1" / "end0.sock"));

  auto survivor = Attach(1);
  ASSERT_TRUE(survivor);
  EXPECT_FALSE(survivor->TakeInitialStream()) << "the dead end must not look attached";
  auto comer = Attach(0);
  ASSERT_TRUE(comer);
  Fd outgoing = comer->TakeInitialStream();
  ASSERT_TRUE(outgoing);
  Fd incoming = AcceptWithin(*survivor);
  ASSERT_TRUE(incoming);
  ExpectTalk(incoming.get(), outgoing.get());
}

TEST_F(Rendezvous_, OnlyPrivateFoldersAndPlainNamesAreUsed) {
  struct Case {
    const char* what;
    fs::perms mode;
  };
  const Case folders[] = {
      {"group may enter", fs::perms(0750)},
      {"others may enter", fs::perms(0705)},
  };
  for (const auto& c : folders) {
    // Creates the folder on the first pass and must accept the existing one on the second, which
    // is why each pass ends by setting the mode back to 0700.
    ASSERT_TRUE(PrepareFolder(folder_, nullptr));
    fs::permissions(folder_, c.mode);
    std::string why;
    EXPECT_FALSE(Attach(kAnyEnd, &why)) << c.what;
    EXPECT_NE(why.find("0700"), std::string::npos) << why;
    fs::permissions(folder_, fs::perms(0700));
  }
  fs::create_directory(root_ / "real");
  fs::permissions(root_ / "real", fs::perms(0700));
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  EXPECT_FALSE(PrepareFolder(root_ / "link", nullptr)) << "a link to a folder";
  EXPECT_TRUE(PrepareFolder(root_ / "new" / "deeper", nullptr));
  // The parent made on the way must be private too, not only the folder asked for.
  EXPECT_EQ(fs::status(root_ / "new").permissions(), fs::perms(0700));

  // These would stand for the folder itself, its parent or a path further down instead of one
  // entry in the folder.
  for (const char* name : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(Rendezvous::Attach(folder_, name, kAnyEnd, nullptr)) << '"' << name << '"';
  }
  // The ends are numbered 0 and 1, so 2 is the first number out of range.
  EXPECT_FALSE(Rendezvous::Attach(folder_, "PIPEDEV-1", 2, nullptr));
}

TEST_F(Rendezvous_, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto end = Attach(0);
  ASSERT_TRUE(end);
  // Open the way for the other user, so only the peer check stands in between.
  const fs::path socket = folder_ / "PIPEDEV-1" / "end0.sock";
  fs::permissions(root_, fs::perms(0755));
  fs::permissions(folder_, fs::perms(0755));
  fs::permissions(folder_ / "PIPEDEV-1", fs::perms(0755));
  fs::permissions(socket, fs::perms(0777));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure was zeroed, and copying one byte less than the array holds keeps the path
  // terminated.
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is changed, the process may no longer change its group.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The child then pauses with the connection open, so the peer still exists while it is
    // checked. If a step fails the child exits, and the parent sees no connection within its wait.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    ::pause();  // killed by the parent
    ::_exit(0);
  }
  pollfd waiting{end->listenFd(), POLLIN, 0};
  // Shows that a connection is really waiting, so the empty result of Accept below is a refusal
  // and not an empty queue.
  ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
  EXPECT_FALSE(end->Accept());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  // Attaching demands private folders again. The refused peer must not have used up the end: one
  // of the same user still gets through.
  fs::permissions(folder_, fs::perms(0700));
  fs::permissions(folder_ / "PIPEDEV-1", fs::perms(0700));
  auto comer = Attach(1);
  ASSERT_TRUE(comer);
  EXPECT_TRUE(comer->TakeInitialStream());
  EXPECT_TRUE(AcceptWithin(*end));
}

}  // namespace
}  // namespace socketlink
