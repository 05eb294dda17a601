// Machines for tests of the kernel and of the drivers: kernel violations fail the test, and when the
// machine goes no system thread may run and no pool block, thread handle or configuration may be left.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/simulation.h"
#include "testing/temp_machine.h"

namespace kernel::testing {

// One second of kernel time costs a millisecond of host time.
constexpr double kClockScale = 0.001;

// While alive, kernel violations fail the running test (from any thread).
class ViolationsFailTest {
 public:
  ViolationsFailTest();
  ~ViolationsFailTest();

 private:
  ViolationHandler previous_;
};

// While alive, kernel violations are recorded instead (for tests that provoke one).
class ViolationRecorder {
 public:
  ViolationRecorder();
  ~ViolationRecorder();
  std::vector<std::string> texts() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  ViolationHandler previous_;
};

// A temporary machine whose teardown audits the kernel.
class KernelMachine {
 public:
  explicit KernelMachine(std::string name = "PC", double clockScale = kClockScale);
  ~KernelMachine();

  win32::Machine& machine() { return temp_.machine(); }
  suite::TempMachine& temp() { return temp_; }

 private:
  ViolationsFailTest violations_;
  suite::TempMachine temp_;
};

// Fixture: one kernel machine, current on the test thread.
class KernelTest : public ::testing::Test {
 protected:
  KernelMachine pc;

 private:
  win32::MachineScope scope_{pc.machine()};
};

}  // namespace kernel::testing
