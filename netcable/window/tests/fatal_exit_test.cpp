// The real fatal path: clean-ups, the box through the dialog layer, exit code 204. From a worker the
// box is handed to the user-interface thread, or written to stderr when that thread does not take it.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "norvalis/fatal.h"
#include "norvalis/message_dialogs.h"
#include "norvalis/ui_link.h"
#include "testing/temp_machine.h"
#include "testing/ui_test.h"
#include "ui/dialog_script.h"
#include "win32/threads.h"

namespace norvalis {
namespace {

// What a failing program has in the child: a machine, its user-interface thread (the one that
// makes this) and the program's reporter, with every box written to stderr instead of shown.
struct FailingProgram {
  FailingProgram() {
    suite::TestApplication();
    ui::SetDialogsScriptedOnly(true);
    ui::SetDialogFailureHandler([](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
  }
  suite::TempMachine pc;
  win32::MachineScope scope{pc.machine()};
  UiLink ui{formkit::PostTarget()};
  ProgramFatalReporter reporter{ui, "Host Bridge Norvalis", ShowMessage};
  Fatal fatal{reporter};
};

class FatalExit : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FatalExit, OnTheUserInterfaceThreadCleanUpsRunThenTheBoxThenExit204) {
  EXPECT_EXIT(
      {
        FailingProgram program;
        program.reporter.AddCleanup([] { std::fprintf(stderr, "clean-up ran\n"); });
        program.fatal.CheckBulkWrite(-1, 42);
      },
      ::testing::ExitedWithCode(204), "clean-up ran\n.*Host Bridge Norvalis.*BulkWrite Error 42 !!");
}

TEST_F(FatalExit, FromAWorkerTheBoxIsHandedToTheUserInterfaceThread) {
  EXPECT_EXIT(
      {
        FailingProgram program;
        auto worker = win32::StartThread([&] { program.fatal.CheckBulkRead(-1, 5); });
        suite::PumpUntil([] { return false; }, std::chrono::seconds(30));
        worker.join();
      },
      ::testing::ExitedWithCode(204), "message box.*BulkRead Error 5 !!");
}

TEST_F(FatalExit, FromAWorkerWithNoOneTakingTheBoxTheTextGoesToStderr) {
  EXPECT_EXIT(
      {
        FailingProgram program;
        win32::StartThread([&] { program.fatal.FailMutex(3); }).join();
      },
      ::testing::ExitedWithCode(204), "Host Bridge Norvalis: Mutex signaled error 3 !!");
}

}  // namespace
}  // namespace norvalis
