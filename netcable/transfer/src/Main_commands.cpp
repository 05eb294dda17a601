// Commands whose work belongs to the file commands of the panes and to copy sessions: the window
// routes its controls to them; their bodies come with that code.
#include "norvalis/Main.h"

namespace norvalis {

void TMainForm::Property1Click() {}
void TMainForm::LocalItemInfo(const std::string&, const std::string&) {}
void TMainForm::RemoteItemInfo(const std::string&, const std::string&) {}
void TMainForm::Delete1Click() {}
void TMainForm::FileNew() {}
void TMainForm::SelectAll1Click() {}
void TMainForm::ClearSelection1Click() {}
void TMainForm::InvertSelection1Click() {}
void TMainForm::LargeIcons1Click() {}
void TMainForm::SmallIcons1Click() {}
void TMainForm::List1Click() {}
void TMainForm::Details1Click() {}
void TMainForm::SpeedButton10Click() { LargeIcons1Click(); }
void TMainForm::SpeedButton11Click() { SmallIcons1Click(); }
void TMainForm::SpeedButton12Click() { List1Click(); }
void TMainForm::SpeedButton13Click() { Details1Click(); }

void TMainForm::B3Click() {}
void TMainForm::B4Click() {}
void TMainForm::Button3Click() {}
void TMainForm::Button4Click() {}
void TMainForm::HandleCopyRequest(int) {}

}  // namespace norvalis
