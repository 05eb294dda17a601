/*
 * Runs a simulator on a background thread behind a mapped COM port, from construction to
 * destruction.
 */
#include "running_simulator.h"

#include "serial/port_map.h"

namespace audiometer_sim {

RunningSimulator::RunningSimulator(SimulatorSettings settings, int comPort)
    : comPort_(comPort), simulator_(std::make_unique<AudiometerSimulator>(std::move(settings))) {
  serial::MapPort(comPort_, simulator_->devicePath());
  server_ = std::thread([this] { simulator_->serve(); });
}

RunningSimulator::~RunningSimulator() {
  // stop() comes before join(), which waits for serve() to return; simulator_ must stay alive
  // until then.
  simulator_->stop();
  server_.join();
  serial::ForgetPortMapping(comPort_);
}

SimulatorSettings Serving(const DumpBytes& dump, AnswerMode mode, std::size_t shortAfter) {
  SimulatorSettings settings;
  settings.dump = dump;
  settings.mode = mode;
  settings.shortAfter = shortAfter;
  return settings;
}

}  // namespace audiometer_sim
