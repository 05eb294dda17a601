/*
 * Runs a single-threaded loop that reads requests from the terminal's master end and writes the
 * dump back, whole or in timed slices. Its waits also watch a stop pipe whose byte is never read,
 * so one stop() ends the current wait and all later ones. A failed read or a hang-up only leads to
 * another look, while a broken answer is dropped without being counted.
 */
#include "simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace audiometer_sim {
namespace {

constexpr int kIdleWaitMs = 5;     // no program holds the terminal: look again this soon
constexpr int kPaceStepMs = 10;    // a paced answer goes out in slices this far apart

// Reads errno, so it must directly follow the failed call.
[[noreturn]] void HostFailure(const char* what) {
  throw std::runtime_error(std::string("audiometer-sim: ") + what + ": " + std::strerror(errno));
}

double BytesPerSecond(Pace pace) {
  switch (pace) {
    case Pace::Baud9600: return 960.0;  // 10 bits a byte on the line
    case Pace::Demo: return 9600.0;
    case Pace::None: break;
  }
  return 0;
}

}  // namespace

AudiometerSimulator::AudiometerSimulator(SimulatorSettings settings) : settings_(std::move(settings)) {
  // The master is made non-blocking so that a full line gives EAGAIN and the wait moves to poll(),
  // where stop() can end it.
  master_ = terminal_.master();
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) HostFailure("no pipe");
}

AudiometerSimulator::~AudiometerSimulator() {
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

std::string AudiometerSimulator::mappingLine(int port) const {
  return "SUITE_COM" + std::to_string(port) + "=" + terminal_.path();
}

void AudiometerSimulator::stop() {
  const char byte = 1;
  // The result can be ignored: if the pipe is full, it is readable already and the stop is known.
  [[maybe_unused]] const ssize_t ignored = ::write(stopPipe_[1], &byte, 1);
}

bool AudiometerSimulator::waitFor(short events, int timeoutMs, short& revents) {
  pollfd entries[2] = {{master_, events, 0}, {stopPipe_[0], POLLIN, 0}};
  int ready;
  do ready = ::poll(entries, 2, timeoutMs);
  while (ready < 0 && errno == EINTR);
  if (ready < 0) HostFailure("poll");
  // The stop pipe is checked first, so a stop wins over terminal data that is ready too.
  if (entries[1].revents) return false;
  revents = entries[0].revents;
  return true;
}

bool AudiometerSimulator::pause(int ms) {
  pollfd stop{stopPipe_[0], POLLIN, 0};
  int ready;
  do ready = ::poll(&stop, 1, ms);
  while (ready < 0 && errno == EINTR);
  return ready == 0;
}

void AudiometerSimulator::serve() {
  for (;;) {
    short revents = 0;
    if (!waitFor(POLLIN, -1, revents)) return;
    std::uint8_t buffer[256];
    const ssize_t n = (revents & POLLIN) ? ::read(master_, buffer, sizeof buffer) : -1;
    if (n <= 0) {
      // Hung up (EIO, POLLHUP): no program holds the terminal now. Look again soon.
      if (!pause(kIdleWaitMs)) return;
      continue;
    }
    // One read may hold several requests; the bytes 53 00 53 give two answers in turn.
    for (ssize_t i = 0; i < n; ++i)
      if (buffer[i] == kRequestByte) answer();
  }
}

void AudiometerSimulator::answer() {
  DumpBytes dump = settings_.dump;
  std::size_t length = dump.size();
  switch (settings_.mode) {
    case AnswerMode::Silence: return;
    case AnswerMode::Good: break;
    // Flipping the lowest bit of the high byte moves the stored sum by 256, as from 0x1234 to
    // 0x1334.
    case AnswerMode::BadSum: dump[kDumpBytes - 2] ^= 0x01; break;
    case AnswerMode::Short: length = std::min(settings_.shortAfter, length); break;
  }
  const double rate = BytesPerSecond(settings_.pace);
  if (rate == 0) {
    if (writeAll(dump.data(), length)) finished();
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  while (sent < length) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Counted from the start of the answer, so a late wake-up is made good by a larger slice. At
    // 960 bytes a second, 10 ms give 9 + 1 = 10 bytes due; the 1 sends the first byte at once.
    const auto due = std::min(length, static_cast<std::size_t>(elapsed.count() * rate) + 1);
    if (due > sent) {
      if (!writeAll(dump.data() + sent, due - sent)) return;
      sent = due;
      continue;
    }
    if (!pause(kPaceStepMs)) return;
  }
  finished();
}

void AudiometerSimulator::finished() {
  const std::size_t count = ++answered_;
  if (settings_.answered) settings_.answered(count);
}

// False when stopped or when the program let go of the terminal: the rest of this answer is dropped.
bool AudiometerSimulator::writeAll(const std::uint8_t* bytes, std::size_t count) {
  // A write may take only part of the bytes, so the loop moves on by what was accepted and waits
  // for room when the line is full.
  while (count > 0) {
    const ssize_t n = ::write(master_, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    short revents = 0;
    if (!waitFor(POLLOUT, -1, revents)) return false;
    if (revents & POLLHUP) return false;
  }
  return true;
}

}  // namespace audiometer_sim
