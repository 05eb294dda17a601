// Qt and dialog glue for tests: one QApplication per test process (offscreen unless a platform is
// set), dialog failures that fail the running test, and a fixture with a temporary machine and a
// dialog script.
#pragma once

#include <chrono>
#include <functional>

#include "testing/temp_machine.h"
#include "ui/dialog_script.h"

class QApplication;

namespace suite {

// The process's QApplication, made on first use.
QApplication& TestApplication();

// From now on a dialog that no script answers, or answers wrongly, fails the running test (as a
// non-fatal failure) and is answered as if cancelled.
void ReportDialogFailuresToGTest();

// Runs waiting events until `done` holds or `bound` of host time has passed; returns done().
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10));

// Fixture: a temporary machine current on the test thread, the application, and `dialogs`, the
// script every dialog of the test must be answered by.
class UiTest : public MachineTest {
 protected:
  UiTest();

  ui::DialogScript dialogs;
};

}  // namespace suite
