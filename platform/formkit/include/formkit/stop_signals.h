// SIGTERM and SIGINT end a program the way its user would: the handler only wakes the event loop,
// which then runs `onStop` (typically closing the main window). Once per process.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace formkit {

// Keep the result for as long as the signals should be served; null when the wake-up pipe could not
// be made (the signals then keep their default action).
std::unique_ptr<QSocketNotifier> RunOnStopSignals(std::function<void()> onStop);

}  // namespace formkit
