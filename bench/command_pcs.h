// The two-PC rig of the Command benchmarks: machines A and B at full clock speed joined by a cable of
// their own, Command bound on both ends. A is in this process; B is too, or is the command_peer
// program started as machine B. A benchmark writes its files first, then connects.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "command/usbcmd.h"
#include "command_peer_ready.h"
#include "testing/child_process.h"
#include "transfer_testing/two_pcs.h"
#include "win32/windows.h"

namespace bench {

class CommandPcs {
 public:
  enum class PeerB { InThisProcess, Program };

  CommandPcs() : pcs_(1.0) {}
  ~CommandPcs() {
    for (win32::Machine* machine : bound_) {
      win32::MachineScope scope(*machine);
      USBCMD_ReleaseService();
    }
    peer_.reset();
  }
  CommandPcs(const CommandPcs&) = delete;
  CommandPcs& operator=(const CommandPcs&) = delete;

  // Binds Command on B (here, or by starting the command_peer program) and on A; returns once B
  // answers A, and throws when it never does.
  void Connect(PeerB peer) {
    if (peer == PeerB::Program) {
      suite::ChildOptions options;
      options.machineSettings = pcs_.WriteSettingsForB();
      options.timeout = std::chrono::hours(24);  // it serves until the benchmark ends
      peer_ = std::make_unique<suite::ChildProcess>("command_peer", options);
    } else {
      Bind(b());
    }
    Bind(a());
    win32::MachineScope scope(a());
    AwaitCommandPeer();
  }

  win32::Machine& a() { return pcs_.a(); }
  win32::Machine& b() { return pcs_.b(); }
  std::filesystem::path hostA(const char* relative) const { return pcs_.driveA() / relative; }
  std::filesystem::path hostB(const char* relative) const { return pcs_.driveB() / relative; }

 private:
  void Bind(win32::Machine& machine) {
    win32::MachineScope scope(machine);
    if (!USBCMD_InitService("PIPEDEV-1", nullptr)) throw std::runtime_error("cannot bind " + machine.name());
    bound_.push_back(&machine);
  }

  transfer::testing::TwoPcs pcs_;
  std::unique_ptr<suite::ChildProcess> peer_;
  std::vector<win32::Machine*> bound_;
};

}  // namespace bench
