/*
 * Handles pending Qt events but leaves user input queued for later.
 */
#include "formkit/quiet_pump.h"

#include <QCoreApplication>

namespace formkit {

void ProcessMessagesExceptInput() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace formkit
