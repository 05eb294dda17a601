/*
 * Installs violation handlers for the lifetime of an object and then puts the previous one back,
 * so such objects must end in reverse order of creation.
 */
#include "kernel_testing.h"

namespace kernel::testing {

ViolationsFailTest::ViolationsFailTest()
    : previous_(SetViolationHandler([](const std::string& text) { ADD_FAILURE() << "kernel violation: " << text; })) {}

ViolationsFailTest::~ViolationsFailTest() { SetViolationHandler(std::move(previous_)); }

ViolationRecorder::ViolationRecorder()
    : previous_(SetViolationHandler([this](const std::string& text) {
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
      })) {}

ViolationRecorder::~ViolationRecorder() { SetViolationHandler(std::move(previous_)); }

std::vector<std::string> ViolationRecorder::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

KernelMachine::KernelMachine(std::string name, double clockScale) : temp_(std::move(name), clockScale) {}

KernelMachine::~KernelMachine() {
  win32::MachineScope scope(machine());
  // Threads are awaited first, since a running one could still hold blocks or objects that the
  // next two checks would count. The violation handler is still installed here.
  EXPECT_TRUE(WaitForSystemThreads(std::chrono::seconds(10))) << "system threads still running";
  EXPECT_EQ(PoolLeakReport(), "") << "pool blocks still allocated";
  EXPECT_EQ(OpenObjectsReport(), "") << "kernel objects still open";
}

}  // namespace kernel::testing
