/*
 * Turns SIGTERM and SIGINT into a callback in the Qt event loop. The signal handler only writes a
 * byte to a pipe, since little else may be called there; a notifier on the read end drains it and
 * calls onStop.
 */
#include "formkit/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>

namespace formkit {
namespace {

int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 's';
  [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

}  // namespace

std::unique_ptr<QSocketNotifier> RunOnStopSignals(std::function<void()> onStop) {
  // Non-blocking, so the drain loop ends when the pipe is empty and a full pipe cannot stall the
  // signal handler.
  if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [onStop = std::move(onStop)] {
    char drained[16];
    while (::read(stopPipe[0], drained, sizeof drained) > 0) {
    }
    if (onStop) onStop();
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return notifier;
}

}  // namespace formkit
