/*
 * Prepares a process for widget tests: one shared QApplication, dialog failures turned into test
 * failures, and a bounded wait that keeps events running. UiTest's constructor sets up the first
 * two; PumpUntil() is for conditions that become true through events.
 */
#include "testing/ui_test.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>

// Font set-up allocates once per process and never frees; that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace suite {

QApplication& TestApplication() {
  static QApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv, so they must be static to outlive this
    // lambda.
    static int argc = 1;
    static char name[] = "suite-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);  // lives as long as the process
  }();
  return *app;
}

void ReportDialogFailuresToGTest() {
  ui::SetDialogFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
  ui::SetDialogsScriptedOnly(true);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    // Asked once more, since the condition may have come true after the loop's test; a bound of
    // zero thus processes no events.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

UiTest::UiTest() {
  TestApplication();
  ReportDialogFailuresToGTest();
}

}  // namespace suite
