// The two panes: what fills them, their columns, and the way they follow the link.
#include <QAction>

#include "norvalis/Main.h"
#include "norvalis/list_view.h"

namespace norvalis {
namespace {

// One definition serves both lists, so a change here reaches both panes.
std::vector<TListColumn> FileColumns() {
  return {{"Name", Qt::AlignLeft}, {"Size", Qt::AlignRight}, {"Modified", Qt::AlignLeft}};
}

std::vector<TListColumn> DriveColumns() {
  return {{"Name", Qt::AlignLeft}, {"Type", Qt::AlignLeft}, {"Disksize", Qt::AlignRight}, {"Free Space", Qt::AlignLeft}};
}

}  // namespace

// Setters with a trailing 0 act on `files`, those without on ListView2. Files and drives have
// different columns, three against four, so the setter has to match what the list is to show.
void TMainForm::setcolumnforfiles0() { files->SetColumns(FileColumns()); }
void TMainForm::setcolumnforfiles() { ListView2->SetColumns(FileColumns()); }
void TMainForm::setcolumnfordrives0() { files->SetColumns(DriveColumns()); }
void TMainForm::setcolumnfordrives() { ListView2->SetColumns(DriveColumns()); }

void TMainForm::ResetPaneCaches() {}
void TMainForm::LoadSystemImageLists() {}
void TMainForm::setfiles0() {}
void TMainForm::setfiles() {}
void TMainForm::setdrives0() {}
void TMainForm::setdrives() {}

// Only enables the two remote controls; it opens no connection itself.
void TMainForm::Button2Click() {
  Remote1->setEnabled(true);
  ConnectRemote1->setEnabled(true);
}

}  // namespace norvalis
