// The audiometer on a pseudo-terminal: waits for the request byte 0x53 (other bytes are ignored)
// and answers every request with its dump until it is stopped.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "dump_builder.h"
#include "pseudo_terminal.h"

namespace audiometer_sim {

enum class AnswerMode {
  Good,     // the dump as it is
  BadSum,   // the dump with a wrong sum
  Short,    // the first `shortAfter` bytes, then nothing
  Silence,  // no answer at all
};

enum class Pace {
  None,      // as fast as the line takes it (tests)
  Baud9600,  // 960 bytes a second, as the real device: about 17 s a dump
  Demo,      // ten times quicker, for demonstrations
};

struct SimulatorSettings {
  AnswerMode mode = AnswerMode::Good;
  std::size_t shortAfter = 1000;
  Pace pace = Pace::None;
  DumpBytes dump{};
  // Called on the serving thread after each whole answer, with the count of answers so far.
  std::function<void(std::size_t)> answered;
};

class AudiometerSimulator {
 public:
  // Opens the pseudo-terminal; std::runtime_error when the host refuses one.
  explicit AudiometerSimulator(SimulatorSettings settings);
  ~AudiometerSimulator();
  AudiometerSimulator(const AudiometerSimulator&) = delete;
  AudiometerSimulator& operator=(const AudiometerSimulator&) = delete;

  // The terminal a program opens as its serial port ("/dev/pts/4").
  const std::string& devicePath() const { return terminal_.path(); }
  // The line that maps COM`port` to it for one run: "SUITE_COM1=/dev/pts/4".
  std::string mappingLine(int port) const;

  // Serves requests until stop(); returns at once if stop() came first.
  void serve();
  // Ends serve() from any thread or from a signal handler (it only writes to a pipe).
  void stop();

  std::size_t requestsAnswered() const { return answered_.load(); }

 private:
  // Waits until the master is readable or writable (`events`), the stop pipe fires or `timeoutMs`
  // passes (-1: no limit). False when stopped.
  bool waitFor(short events, int timeoutMs, short& revents);
  // Waits `ms` unless stopped meanwhile; false when stopped.
  bool pause(int ms);
  void answer();
  void finished();
  bool writeAll(const std::uint8_t* bytes, std::size_t count);

  SimulatorSettings settings_;
  PseudoTerminal terminal_;
  int master_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::atomic<std::size_t> answered_{0};
};

}  // namespace audiometer_sim
