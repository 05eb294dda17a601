// One pane of the main window as the pane code sees it: the local and the remote pane differ only
// in their controls, their variables and where their entries come from.
#pragma once

#include <QToolButton>
#include <array>
#include <string>
#include <vector>

#include "norvalis/Main.h"
#include "norvalis/list_view.h"
#include "norvalis/path_box.h"
#include "norvalis/status_bar.h"

namespace norvalis {

struct TMainForm::Pane {
  bool remote;
  TListView& list;
  TPathBox& box;
  QToolButton& back;
  TStatusBar& status;
  std::string& path;
  DWORD& mask;
  std::array<DriveInfo, 26>& drives;
  std::vector<PathBoxDrawing>& drawings;
  void (TMainForm::*enter)();
  void (TMainForm::*enableSend)(bool);
};

}  // namespace norvalis
