// Orvex started in this process as PC A of two simulated PCs joined by a fresh cable, with its
// dialogs scripted and its test record kept in memory. PC B is there to bind Command when a test
// needs a peer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command/usbcmd.h"
#include "main_frame.h"
#include "orvex_app.h"
#include "test_record.h"
#include "testing/ui_test.h"
#include "transfer_testing/events.h"
#include "transfer_testing/two_pcs.h"
#include "ui/dialog_script.h"
#include "win32/machine.h"

namespace orvex::testing {

class OrvexTest : public ::testing::Test {
 protected:
  explicit OrvexTest(double clockScale = 0.001) : pcs(clockScale) {
    suite::TestApplication();
    suite::ReportDialogFailuresToGTest();
    TestRecord::OpenInMemory();
  }

  ~OrvexTest() override {
    if (app) {
      if (CMainFrame* frame = app->MainFrame()) frame->close();
      app->ExitInstance();
      app.reset();
    }
    ReleaseB();
    TestRecord::Close();
  }

  // Starts Orvex on PC A.
  void Start() {
    app = std::make_unique<COrvexApp>();
    ASSERT_TRUE(app->InitInstance());
  }

  CMainFrame& Frame() { return *app->MainFrame(); }

  // Binds Command on PC B with `callback` (by default one that records B's events).
  void BindB(USBCMD_CALLBACK callback = transfer::testing::RecordEvent) {
    win32::MachineScope onB(pcs.b());
    ASSERT_TRUE(USBCMD_InitService("PIPEDEV-1", callback));
    boundB_ = true;
  }
  void ReleaseB() {
    if (!boundB_) return;
    win32::MachineScope onB(pcs.b());
    USBCMD_ReleaseService();
    boundB_ = false;
  }
  std::vector<DWORD> EventsOfB() { return transfer::testing::EventsOf(pcs.b()); }

  // Runs the event loop until `done` holds (ten seconds of host time at most).
  static bool PumpUntil(const std::function<bool()>& done) { return suite::PumpUntil(done); }
  // Runs the event loop for a short while of host time.
  static void PumpBriefly() {
    suite::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  }

  // How often the record holds exactly `line`.
  static int RecordCount(const std::string& line) {
    int count = 0;
    for (const std::string& recorded : TestRecord::Lines()) count += recorded == line;
    return count;
  }

  transfer::testing::TwoPcs pcs;
  win32::MachineScope scopeA{pcs.a()};
  ui::DialogScript dialogs;
  std::unique_ptr<COrvexApp> app;

 private:
  bool boundB_ = false;
};

}  // namespace orvex::testing
