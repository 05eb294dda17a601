/*
 * Counts each beep request atomically, and sounds it only when the running application is a
 * QApplication.
 */
#include "formkit/message_beep.h"

#include <QApplication>
#include <atomic>

namespace formkit {
namespace {

std::atomic<int> beeps{0};

}  // namespace

void MessageBeep(UINT) {
  ++beeps;
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

int BeepCount() { return beeps; }

}  // namespace formkit
