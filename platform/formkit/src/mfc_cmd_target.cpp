/*
 * Answers a command id from the target's own table in one of three modes: update its state, probe
 * for a handler, or run it. QueryCommand and RunCommand enter through OnCmdMsg, so a target that
 * passes commands on is asked along its whole route.
 */
#include "formkit/mfc_cmd_target.h"

namespace formkit {

bool CCmdTarget::OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) { return OnOwnCmdMsg(id, mode, ui); }

bool CCmdTarget::OnOwnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) {
  switch (mode) {
    case CmdMode::Update:
      if (!commands_.HasUpdate(id) || !ui) return false;
      *ui = commands_.Update(id);
      return true;
    case CmdMode::Probe:
      return commands_.Handles(id);
    case CmdMode::Run:
      return commands_.Execute(id);
  }
  return false;
}

CCmdUI QueryCommand(CCmdTarget& target, UINT id) {
  CCmdUI ui(id);
  // Without an update handler, a command is enabled exactly when the probe finds a handler for it.
  if (!target.OnCmdMsg(id, CmdMode::Update, &ui)) ui.Enable(target.OnCmdMsg(id, CmdMode::Probe, nullptr));
  return ui;
}

bool RunCommand(CCmdTarget& target, UINT id) {
  // The state is asked afresh, so a disabled command does not run even when a shortcut calls for
  // it.
  if (!QueryCommand(target, id).enabled) return false;
  return target.OnCmdMsg(id, CmdMode::Run, nullptr);
}

}  // namespace formkit
