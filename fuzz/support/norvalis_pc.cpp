/*
 * Builds each input's engine on one machine shared by the whole process: the drive is reset and a
 * new scripted end plugged in before the engine opens its cable.
 */
#include "support/norvalis_pc.h"

#include "support/drive_tree.h"
#include "testing/temp_machine.h"
#include "testing/ui_test.h"

namespace fuzz {
namespace {

struct Machine {
  Machine() {
    RemoveAtExit(machine.folder());
    suite::TestApplication();
  }
  suite::TempMachine machine{"NORVALIS"};
  // Declared after the machine it is built from, since members are constructed in declaration
  // order.
  win32::MachineScope scope{machine.machine()};
};

Machine& TheMachine() {
  static auto* machine = new Machine;  // lives as long as the process
  return *machine;
}

}  // namespace

NorvalisPc::NorvalisPc(Input input, norvalis::EngineOptions options) {
  Machine& pc = TheMachine();
  ResetDrive(pc.machine.driveC());
  cablelib::PlugIn(pc.machine.machine(), std::make_shared<ScriptedEnd>(input));
  options.reporter = &reporter_;
  engine_ = std::make_unique<norvalis::Engine>(std::move(options));
  Check(engine_->link().OpenCable(), "the scripted end did not open");
}

NorvalisPc::~NorvalisPc() = default;

}  // namespace fuzz
