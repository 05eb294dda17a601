// audiometer-sim: the audiometer on a pseudo-terminal, for people and for tests.
#include <csignal>
#include <cstdio>
#include <iostream>

#include "command_line.h"

namespace {

// A signal handler takes no argument of its own, so it finds the simulator through this pointer.
audiometer_sim::AudiometerSimulator* running = nullptr;

void StopOnSignal(int) {
  // The handlers stay installed after serve() returns; with the pointer back at null, a late
  // signal does nothing.
  if (running) running->stop();
}

const char* ModeName(audiometer_sim::AnswerMode mode) {
  switch (mode) {
    case audiometer_sim::AnswerMode::Good: return "good dump";
    case audiometer_sim::AnswerMode::BadSum: return "bad sum";
    case audiometer_sim::AnswerMode::Short: return "short dump";
    case audiometer_sim::AnswerMode::Silence: return "silence";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

const char* PaceName(audiometer_sim::Pace pace) {
  switch (pace) {
    case audiometer_sim::Pace::None: return "no pace";
    case audiometer_sim::Pace::Baud9600: return "9600 baud";
    case audiometer_sim::Pace::Demo: return "demonstration pace";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace audiometer_sim;
  CommandLine line;
  try {
    line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "audiometer-sim: " << error.what() << "; audiometer-sim --help lists the options.\n";
    // Exit status 2 marks a wrong command line, 1 a failure while setting up or serving, 0 a
    // normal stop or the help text.
    return 2;
  }
  if (line.help) {
    std::cout << UsageText();
    return 0;
  }
  try {
    // Declared before the simulator, so it outlives the callback that holds a reference to it.
    std::size_t requests = 0;
    // Must be set before the constructor call below, which takes the settings by value.
    line.settings.answered = [&requests](std::size_t) {
      std::cout << "audiometer-sim: request " << ++requests << " answered" << std::endl;
    };
    AudiometerSimulator simulator(line.settings);
    // Set before the handlers are installed, so the first signal already finds it. A stop that
    // comes before serve() is not lost: its byte waits in the pipe.
    running = &simulator;
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    // The closing std::endl flushes, so a script reading this output gets the device path before
    // serve() blocks.
    std::cout << "audiometer-sim: serving " << line.dumpSource << " (" << ModeName(line.settings.mode) << ", "
              << PaceName(line.settings.pace) << ") on " << simulator.devicePath() << "\n"
              << "audiometer-sim: map it to COM" << line.comPort
              << " for one run by putting this line in the program's environment:\n"
              << simulator.mappingLine(line.comPort) << std::endl;
    simulator.serve();
    running = nullptr;
    std::cout << "audiometer-sim: stopped" << std::endl;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
