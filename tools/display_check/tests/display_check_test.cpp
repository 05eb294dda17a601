// display-check against displays that answer (a listening socket stands in for the server) and
// displays that do not.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "testing/child_process.h"
#include "testing/temp_machine.h"

namespace {

namespace fs = std::filesystem;

// A socket that listens until the test ends; the kernel accepts connections for it.
class Listener {
 public:
  // On 127.0.0.1, at a port the system chooses.
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // The port stays 0 in the zeroed address, which makes bind choose a free one; getsockname then
    // reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  // At a path.
  explicit Listener(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array keeps the final zero of the cleared address, so the
    // path has to be shorter than sun_path.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing calls accept: a connection counts as made once it is in this queue, and the table
    // makes one per listener.
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(DisplayCheck, AnswersWhetherTheDisplayTakesAConnection) {
  suite::TempMachine pc;
  const Listener x11;
  ASSERT_GT(x11.port(), 6000);
  const fs::path waylandSocket = pc.driveC() / "wayland-test";
  const Listener wayland(waylandSocket);
  // DISPLAY wins when both are set, so the Wayland rows leave it empty. 59001 is below the
  // accepted limit of 59535 and thus fails at connecting, not at parsing.
  const struct {
    const char* what;
    std::string display, wayland;
    int exitCode;
    const char* says;
  } cases[] = {
      {"nothing set", "", "", 1, "there is no display"},
      {"X over TCP that answers", "127.0.0.1:" + std::to_string(x11.port() - 6000), "", 0, ""},
      {"local X with no server", ":59001", "", 1, "the display :59001 does not answer"},
      {"screen given, no server", ":59001.0", "", 1, "does not answer"},
      {"Wayland socket that answers", "", waylandSocket.string(), 0, ""},
      {"Wayland socket missing", "", (pc.driveC() / "none").string(), 1, "does not answer"},
      {"no display number", "somewhere", "", 1, "is not a display name"},
  };
  for (const auto& c : cases) {
    suite::ChildOptions options;
    // Both variables are given in each case, since display-check takes an empty one as unset.
    options.env = {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland}};
    options.timeout = std::chrono::seconds(20);
    const suite::ChildResult result = suite::RunChild(suite::ProgramPath("display-check"), options);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
    // An empty text is found in any output, so for the rows that succeed the exit code decides.
    EXPECT_NE(result.err.find(c.says), std::string::npos) << c.what << ": " << result.err;
    // The first line break must be the last character, or the output empty: this is what holds the
    // message to one line.
    EXPECT_EQ(result.err.find('\n'), result.err.empty() ? std::string::npos : result.err.size() - 1) << c.what;
  }
}

}  // namespace
