// ./run and its launchers refuse what they cannot do in one line and a non-zero exit, before any
// build: unknown programs, wrong arguments, no display, a display that does not answer.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/child_process.h"
#include "testing/temp_machine.h"

namespace {

namespace fs = std::filesystem;

TEST(Launchers, RefuseInOneLineWhatTheyCannotDo) {
  suite::TempMachine pc;
  const fs::path source = SUITE_SOURCE_DIR;
  const struct {
    std::vector<std::string> command;  // a script of the checkout, then its arguments
    std::string display;
    int exitCode;
    const char* says;
  } cases[] = {
      {{"run", "nosuch"}, "", 2, "./run: there is no program named 'nosuch'; ./run --help lists them."},
      {{"run", "orvex"}, "", 1, "./run orvex shows windows, and there is no display here. Run it in a desktop session, or on a virtual display: Xvfb :1 & DISPLAY=:1 ./run orvex"},
      {{"run", "norvalis"}, "", 1, "./run norvalis shows windows, and there is no display here."},
      {{"run", "UVO"}, "", 1, "./run uvo shows windows, and there is no display here."},
      {{"run", "orvex", "--fast"}, "", 2, "./run orvex takes no arguments (given: --fast)."},
      {{"run", "norvalis", "a", "b"}, "", 2, "./run norvalis takes no arguments (given: a b)."},
      {{"run", "uvo", "a.uvo", "b.uvo"}, "", 2, "./run uvo takes at most one argument, the patient file to open"},
      {{"run", "demo", "now"}, "", 2, "./run demo takes no arguments but --help (given: now)."},
      {{"scripts/launch_orvex.sh"}, ":59001", 1, "./run orvex cannot show its windows: the display :59001 does not answer"},
      {{"scripts/launch_norvalis.sh"}, ":59001", 1, "./run norvalis cannot show its windows: the display :59001 does not answer"},
      {{"scripts/uvo"}, ":59001", 1, "./run uvo cannot show its windows: the display :59001 does not answer"},
      {{"scripts/uvo-demo"}, ":59001", 1, "./run demo cannot show its windows: the display :59001 does not answer"},
  };
  for (const auto& c : cases) {
    const std::string what = c.command[0] + (c.command.size() > 1 ? " " + c.command[1] : "") + " on '" + c.display + "'";
    suite::ChildOptions options;
    options.args.assign(c.command.begin() + 1, c.command.end());
    // No display and no platform chosen; a build, were one started by mistake, stays in the test's folder.
    options.env = {{"DISPLAY", c.display},
                   {"WAYLAND_DISPLAY", ""},
                   {"QT_QPA_PLATFORM", ""},
                   {"SUITE_BIN", suite::BinDir().string()},
                   {"BUILD_DIR", (pc.driveC() / "build-run").string()},
                   {"XDG_DATA_HOME", (pc.driveC() / "data").string()}};
    options.timeout = std::chrono::seconds(30);
    const suite::ChildResult result = suite::RunChild(source / c.command[0], options);
    EXPECT_EQ(result.exitCode, c.exitCode) << what << ": " << result.err;
    EXPECT_EQ(result.err.rfind(c.says, 0), 0u) << what << ": " << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << what << ": one line, not\n" << result.err;
    EXPECT_EQ(result.out, "") << what;
    EXPECT_FALSE(fs::exists(pc.driveC() / "build-run")) << what << ": nothing is built";
  }
}

}  // namespace
