// Command targets of the MFC-style frames: each holds a command map and routes a command it does not
// handle to the next target (view, document, child frame, main frame, application).
//
// A command is offered in one of three ways: Update asks the first target with an update handler
// to set the CCmdUI; Probe asks whether some target has a handler, without running it; Run runs the
// first handler found. A command nobody updates is enabled exactly when some target has a handler.
#pragma once

#include "formkit/commands.h"
#include "win32/types.h"

namespace formkit {

enum class CmdMode { Update, Probe, Run };

class CCmdTarget {
 public:
  CCmdTarget() = default;
  virtual ~CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Offers the command to this target and to those it routes to; true when one took it. `ui` is
  // the state to fill for Update and unused otherwise.
  virtual bool OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui);

  CommandMap& Commands() { return commands_; }
  const CommandMap& Commands() const { return commands_; }

 protected:
  // This target's own map only.
  bool OnOwnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui);

 private:
  CommandMap commands_;
};

// The state of `id` as the route from `target` decides it.
CCmdUI QueryCommand(CCmdTarget& target, UINT id);
// Runs `id` through the route from `target` when it is enabled there; true when a handler ran.
// Asking first matters: a disabled command reached by a key must do nothing.
bool RunCommand(CCmdTarget& target, UINT id);

}  // namespace formkit
