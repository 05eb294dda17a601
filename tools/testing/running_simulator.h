// The audiometer simulator inside a test process: served on its own thread, its terminal mapped to
// a COM port of the creating thread's machine for the object's lifetime.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "dump_builder.h"
#include "simulator.h"

namespace audiometer_sim {

class RunningSimulator {
 public:
  explicit RunningSimulator(SimulatorSettings settings, int comPort = 1);
  // Stops and joins the serving thread, and forgets the port mapping.
  ~RunningSimulator();
  RunningSimulator(const RunningSimulator&) = delete;
  RunningSimulator& operator=(const RunningSimulator&) = delete;

  const std::string& devicePath() const { return simulator_->devicePath(); }
  std::size_t requestsAnswered() const { return simulator_->requestsAnswered(); }

 private:
  int comPort_;
  std::unique_ptr<AudiometerSimulator> simulator_;
  std::thread server_;
};

// Settings for a simulator that answers with `dump` in `mode`, unpaced.
SimulatorSettings Serving(const DumpBytes& dump, AnswerMode mode = AnswerMode::Good, std::size_t shortAfter = 0);

}  // namespace audiometer_sim
