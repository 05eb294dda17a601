// Option > Settings...: the dialog over the application's settings and the plugged cables.
#include <algorithm>
#include <string>
#include <vector>

#include "command/usbcmd.h"
#include "dialogs/settings_dialog.h"
#include "link_events.h"
#include "main_frame.h"
#include "orvex_app.h"
#include "orvex_messages.h"
#include "test_record.h"
#include "ui/message_box.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace orvex {

constexpr int kHighestCable = 9;

std::string CableDeviceName(int cable) { return "PIPEDEV-" + std::to_string(cable); }

// Tries to open each device from 1 to kHighestCable and lists, in ascending order, the numbers
// that open. Each handle is closed at once, so the probe keeps no cable in use.
std::vector<int> PluggedCables() {
  std::vector<int> cables;
  for (int cable = 1; cable <= kHighestCable; ++cable) {
    const std::string device = "\\\\.\\" + CableDeviceName(cable);
    const HANDLE handle =
        CreateFileA(device.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) continue;
    cables.push_back(cable);
    CloseHandle(handle);
  }
  return cables;
}

void COrvexApp::OnOptionSettings() {
  const std::vector<int> cables = PluggedCables();
  // The dialog gets the present values, and the members change only after IDOK, so leaving it any
  // other way keeps the settings.
  SettingsDialog dialog({SystemSuspend, ReadOnly, Hidden, Archive, System}, cables, BoundCable, MainFrame());
  if (RunOrvexDialog(dialog) != IDOK) return;
  const SettingsValues& values = dialog.Values();
  SystemSuspend = values.SystemSuspend;
  ReadOnly = values.ReadOnly;
  Hidden = values.Hidden;
  Archive = values.Archive;
  System = values.System;

  const int chosen = dialog.ChosenCable();
  // With no cable chosen, or the bound one again, the link stays up and only a refresh is posted.
  if (chosen == 0 || chosen == BoundCable) {
    MainFrame()->PostLinkEvent(USBCMD_EVENT_REFRESH_DIRECTORY, kOwnRefresh);
    return;
  }
  ReleaseLink();
  // CableIndex is a position in the list, not a cable number: with cables 2 and 5 plugged,
  // choosing 5 gives 1.
  CableIndex = static_cast<LONG>(std::find(cables.begin(), cables.end(), chosen) - cables.begin());
  BindLink(chosen, true);
}

}  // namespace orvex
