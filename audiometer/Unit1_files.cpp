// TForm1's patient-file commands: New, Open, Save, Save as, the recent files, the save question
// that guards every command which would drop the record, and the file named on the command line.
#include <QAction>
#include <QToolButton>

#include "Unit1.h"
#include "formkit/control_access.h"
#include "formkit/error_boundary.h"
#include "patient_files.h"
#include "record_cell_map.h"
#include "ui/message_box.h"
#include "uvo_title.h"

namespace {

const QString kTitle = QString::fromUtf8(uvo::kProgramTitle);

void TellNotSaved(QWidget* parent, const QString& why) {
  ui::MessageBox(parent, "The record was not saved.\n" + why.toStdString(), uvo::kProgramTitle, MB_OK | MB_ICONERROR);
}

// The file Save writes for `name`, or nothing (told to the user) when nothing can be written there.
std::optional<QString> UsableTarget(QWidget* parent, const QString& name) {
  const uvo::SaveTarget target = uvo::SaveTargetFor(name);
  if (!target.problem.isEmpty()) {
    TellNotSaved(parent, target.problem);
    return std::nullopt;
  }
  return target.path;
}

}  // namespace

void TForm1::ConnectFileCommands() {
  const auto command = [this](const char* item, const char* button, void (TForm1::*handler)()) {
    formkit::Connect(findControl<QAction>(item), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    if (button) {
      formkit::Connect(findControl<QToolButton>(button), &QToolButton::clicked, this,
                       [this, handler] { (this->*handler)(); });
    }
  };
  command("New1", "SpeedButton2", &TForm1::New1Click);
  command("Open1", "SpeedButton1", &TForm1::Open1Click);
  command("Save1", "SpeedButton3", &TForm1::Save1Click);
  command("Saveas1", "SpeedButton9", &TForm1::Saveas1Click);
  command("N11", nullptr, &TForm1::N11Click);
  command("N21", nullptr, &TForm1::N21Click);
  command("N31", nullptr, &TForm1::N31Click);
  command("N41", nullptr, &TForm1::N41Click);
}

// ---- the record's state

TF1Book TForm1::SavedForm() const {
  TF1Book record = F1Book1;
  uvo::FormToTable(*this, record);
  return record;
}

bool TForm1::RecordChanged() const {
  return formkit::ControlText(*this, "Edit2") != F1Book1.GetCellText(1, 2) || !(SavedForm() == snapshot_);
}

void TForm1::ShowFileCaption(const QString& caption) {
  SetCaption(caption);
  uvo::SetApplicationTitle(caption);
}

void TForm1::ShowRecentList() {
  for (int item = 1; item <= uvo::kRecentItems; ++item) {
    formkit::SetMenuCaption(*RecentItems[item - 1], uvo::RecentFile(F1Book2, item));
  }
}

void TForm1::RunFillChart(QObject* sender) {
  Step("fill chart");
  SpeedButton7Click(sender);
}

// ---- saving

bool TForm1::AskSaveQuestion() {
  if (!RecordChanged()) return true;
  switch (ui::MessageBox(this, "Do you want to save?", uvo::kProgramTitle, MB_YESNOCANCEL | MB_ICONWARNING)) {
    case IDNO: return true;
    case IDYES: {
      const std::optional<QString> target = FindSaveTarget();
      return target && WriteRecord(*target, false);
    }
    default: return false;
  }
}

std::optional<QString> TForm1::FindSaveTarget() {
  QString name = saveName_;
  if (name.isEmpty()) {
    if (auto chosen = ui::SaveFileDialog(this, uvo::SaveDialogOptions(saveName_))) name = QString::fromStdString(*chosen);
  }
  if (name.isEmpty()) return std::nullopt;
  return UsableTarget(this, name);
}

bool TForm1::WriteRecord(const QString& target, bool becomesOpenName) {
  SpeedButton5Click();  // Form To Table
  Step("write");
  try {
    F1Book1.WriteWorkbook(target, uvo::kPatientFileType);
  } catch (const WorkbookError& error) {
    // The old file is intact and the record stays on the form; names, caption and list are as before.
    TellNotSaved(this, error.message());
    return false;
  }
  saveName_ = target;
  if (becomesOpenName) openName_ = target;
  // The list gets the file just written, whatever the open name is meanwhile.
  Step("recent");
  uvo::PushRecentFile(F1Book2, target);
  ShowRecentList();
  ShowFileCaption(kTitle + " - " + target);
  TakeSnapshot();
  return true;
}

void TForm1::Save1Click() {
  if (const std::optional<QString> target = FindSaveTarget()) WriteRecord(*target, true);
}

void TForm1::Saveas1Click() {
  const std::optional<std::string> chosen = ui::SaveFileDialog(this, uvo::SaveDialogOptions(saveName_));
  if (!chosen || chosen->empty()) return;  // cancelled: nothing is written
  if (const std::optional<QString> target = UsableTarget(this, QString::fromStdString(*chosen))) {
    WriteRecord(*target, true);
  }
}

// ---- loading

void TForm1::NewRecord() {
  Step("new");
  const std::pair<int, uvo::WorkBitmap> blanks[] = {
      {3, uvo::WorkBitmap::Arl2}, {7, uvo::WorkBitmap::Brl}, {9, uvo::WorkBitmap::Crl}, {15, uvo::WorkBitmap::Drl}};
  for (const auto& [image, bitmap] : blanks) Images[image]->setPicture(BlankPicture(bitmap));
  PrepareGraphImages();
  F1Book1 = BlankRecord();
  SpeedButton4Click();  // Table To Form
  saveName_.clear();
  ShowFileCaption(kTitle);
  TakeSnapshot();
}

void TForm1::New1Click() {
  if (AskSaveQuestion()) NewRecord();
}

void TForm1::LoadRecord(const QString& path) {
  NewRecord();
  Step("read");
  try {
    short fileType = uvo::kPatientFileType;
    F1Book1.ReadWorkbook(path, fileType);
  } catch (const WorkbookError& error) {
    // Nothing of the file was taken: the blank record of New stays.
    const QString text = error.notAWorkbook()
                             ? QStringLiteral("%1 is not a patient file; nothing was opened.").arg(path)
                             : QStringLiteral("The patient file could not be opened.\n%1").arg(error.message());
    ui::MessageBox(this, text.toStdString(), uvo::kProgramTitle, MB_OK | MB_ICONERROR);
    return;
  }
  Step("names");
  saveName_ = path;
  openName_ = path;
  Step("caption");
  ShowFileCaption(kTitle + " - " + path);
  Step("table to form");
  SpeedButton4Click();
  if (!F1Book1.GetCellText(3, 1).isEmpty()) {
    try {
      RunFillChart(nullptr);
    } catch (...) {
      TakeSnapshot();  // what the load left on the form is the record as loaded
      throw;
    }
  }
  TakeSnapshot();
}

void TForm1::Open1Click() {
  const QString previous = openName_;
  openName_.clear();
  if (auto chosen = ui::OpenFileDialog(this, uvo::OpenDialogOptions(previous))) {
    openName_ = QString::fromStdString(*chosen);
  }
  if (!uvo::PatientFileExists(openName_)) return;
  if (!AskSaveQuestion()) return;
  SpeedButton6Click();
  LoadRecord(openName_);
}

void TForm1::OpenRecentItem(int item) {
  // The item's path as stored, not its caption: a caption is only what the menu shows.
  openName_ = uvo::RecentFile(F1Book2, item);
  if (const QString problem = uvo::PathProblem(openName_); !problem.isEmpty()) {
    ui::MessageBox(this, problem.toStdString(), uvo::kProgramTitle, MB_OK | MB_ICONWARNING);
    return;
  }
  if (!uvo::PatientFileExists(openName_)) return;
  if (!AskSaveQuestion()) return;
  LoadRecord(openName_);
}

void TForm1::N11Click() { OpenRecentItem(1); }
void TForm1::N21Click() { OpenRecentItem(2); }
void TForm1::N31Click() { OpenRecentItem(3); }
void TForm1::N41Click() { OpenRecentItem(4); }

void TForm1::SpeedButton6Click() {
  Step("recent");
  uvo::PushRecentFile(F1Book2, openName_);
  ShowRecentList();
}

void TForm1::OpenCommandLineFile() {
  const QString argument = arguments_.value(0);
  if (!argument.isEmpty()) {
    const QString path = uvo::AbsolutePath(argument);
    if (const QString problem = uvo::PathProblem(path); !problem.isEmpty()) {
      ui::MessageBox(this, problem.toStdString(), uvo::kProgramTitle, MB_OK | MB_ICONWARNING);
    } else {
      openName_ = path;
      saveName_ = path;  // a name that is no file yet: Save writes it (with ".uvo")
      if (uvo::PatientFileExists(path)) {
        // A damaged file or a record the charts cannot read is shown, and the program runs on.
        formkit::RunGuarded(this, [&] { LoadRecord(path); });
        if (saveName_ == path) SpeedButton6Click();  // read: the file heads the recent list
      }
    }
  }
  TakeSnapshot();
}
