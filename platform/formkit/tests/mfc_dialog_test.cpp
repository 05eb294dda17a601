// The MFC-style dialog: keys and the close box reach OnOK, OnCancel and the button handlers and
// nothing else ends it; data exchange; a scripted modal run; dialog units; the progress control;
// the file and archive classes' byte layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <fstream>
#include <sstream>

#include "formkit/edit.h"
#include "formkit/mfc_dialog.h"
#include "formkit/mfc_file.h"
#include "testing/ui_test.h"
#include "win32/files.h"

namespace formkit {
namespace {

constexpr UINT kEdit = 1009;
constexpr UINT kInstall = 1005;

// Each handler writes its name to the log before it passes the call on, so the log shows which
// handler ran even when the dialog stays open.
class TestDialog : public CDialog {
 public:
  TestDialog() : CDialog(133) {
    // Template sizes are in dialog units, not pixels: 301 by 122 shows as 526 by 213 pixels in the
    // size test below.
    SetTemplateSize(301, 122);
    AddControl<Edit>(kEdit, QRect(100, 82, 167, 15));
    AddButton(kInstall, QRect(27, 20, 44, 38), QString());
    AddButton(IDOK, QRect(180, 100, 50, 14), "OK");
    AddButton(IDCANCEL, QRect(240, 100, 50, 14), "Cancel");
    OnButton(kInstall, [this] {
      log += "install ";
      // Ends the dialog with the button's own id and without going through OnOK, so the typed text
      // is not taken over into the text member.
      EndDialog(kInstall);
    });
  }

  std::string text = "start";
  std::string log;
  // When true, OnCancel returns without calling the base class, which is what would end the
  // dialog; Escape and the close box then leave it open.
  bool cancelRefuses = false;

 protected:
  // The one line serves both directions: it fills the edit from text when the dialog opens, and
  // reads the edit back into text on OK.
  void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, kEdit, text); }
  void OnOK() override {
    log += "ok ";
    CDialog::OnOK();
  }
  void OnCancel() override {
    log += "cancel ";
    if (!cancelRefuses) CDialog::OnCancel();
  }
};

class MfcDialogTest : public suite::UiTest {};

void PressEnterOn(QWidget* widget) {
  // The focus has to be set first, because a focused button answers Enter itself while Enter in
  // the edit goes to the default button.
  widget->setFocus();
  QTest::keyClick(widget, Qt::Key_Return);
}

TEST_F(MfcDialogTest, KeysAndTheCloseBoxSendTheDialogsCommandsOnly) {
  struct Case {
    const char* name;
    std::function<void(TestDialog&)> act;
    bool refuseCancel;
    const char* log;
    int result;  // 0: the dialog stays
  };
  const Case cases[] = {
      {"Enter in the edit", [](TestDialog& d) { PressEnterOn(d.GetDlgItem(kEdit)); }, false, "ok ", IDOK},
      {"Enter on a focused button", [](TestDialog& d) { PressEnterOn(d.GetDlgItem(kInstall)); }, false, "install ",
       static_cast<int>(kInstall)},
      {"Enter on the focused Cancel", [](TestDialog& d) { PressEnterOn(d.GetDlgItem(IDCANCEL)); }, false, "cancel ",
       IDCANCEL},
      {"Enter with another default",
       [](TestDialog& d) {
         // With Install as the default button, Enter in the edit runs its handler and OnOK is not
         // called.
         d.SetDefID(kInstall);
         PressEnterOn(d.GetDlgItem(kEdit));
       },
       false, "install ", static_cast<int>(kInstall)},
      {"Escape", [](TestDialog& d) { QTest::keyClick(d.GetDlgItem(kEdit), Qt::Key_Escape); }, false, "cancel ",
       IDCANCEL},
      {"close box", [](TestDialog& d) { d.close(); }, false, "cancel ", IDCANCEL},
      {"close box refused", [](TestDialog& d) { d.close(); }, true, "cancel ", 0},
      {"Escape refused", [](TestDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, true, "cancel ", 0},
  };
  for (const Case& c : cases) {
    // A new dialog for each case, so that the log, the default button and the text of one case
    // cannot leak into the next.
    TestDialog dialog;
    dialog.cancelRefuses = c.refuseCancel;
    // The script has to be in place before DoModal, which runs it while the dialog is up. In the
    // refused cases the dialog has set no result, and DoModal gives the 0 returned here.
    dialogs.answerModal([&](QWidget&) {
      // The edit gets a text other than "start", so a data exchange that should not have happened
      // would show in the member.
      static_cast<Edit*>(dialog.GetDlgItem(kEdit))->setText("typed");
      c.act(dialog);
      // Checked straight after the action, still inside the modal run: a command that ends the
      // dialog hides it at once.
      EXPECT_EQ(dialog.isVisible(), c.result == 0) << c.name;
      return 0;
    });
    EXPECT_EQ(dialog.DoModal(), c.result) << c.name;
    EXPECT_EQ(dialog.log, c.log) << c.name;
    EXPECT_EQ(dialog.text, c.result == IDOK ? "typed" : "start") << c.name << ": OnOK alone takes the data";
  }
}

TEST_F(MfcDialogTest, InitDialogShowsTheMembersAndTemplatesMeasureInDialogUnits) {
  TestDialog dialog;
  // Set before DoModal, since the members are copied into the controls while the dialog opens; the
  // script then finds the text in the edit.
  dialog.text = "C:\\Windows\\Desktop";
  dialogs.answerModal([&](QWidget&) {
    EXPECT_EQ(dialog.GetDlgItemText(kEdit), "C:\\Windows\\Desktop");
    return 0;
  });
  dialog.DoModal();
  EXPECT_EQ(dialogs.shown().at(0).kind, ui::DialogKind::Modal);
  // One dialog unit is 1.75 pixels both ways here, with the fraction dropped: 301 gives 526.75, so
  // 526, and 122 gives 213.5, so 213.
  EXPECT_EQ(dialog.size(), QSize(526, 213));
  EXPECT_EQ(dialog.GetDlgItem(kInstall)->geometry(), QRect(47, 35, 77, 66));
  EXPECT_EQ(DialogUnitsToPixels(QRect(0, 0, 518, 333)).size(), QSize(906, 582));
}

TEST_F(MfcDialogTest, TheProgressControlStepsFromTheLowerEndAndStartsAgainPastTheUpper) {
  CProgressCtrl progress;
  progress.SetRange(1, 1000);
  // Setting the range also moves the position to its lower end.
  EXPECT_EQ(progress.GetPos(), 1);
  // SetStep returns the step that it replaces, here the initial 10.
  EXPECT_EQ(progress.SetStep(100), 10);
  for (int i = 0; i < 4; ++i) progress.StepIt();
  // Four steps of 100 from 1.
  EXPECT_EQ(progress.GetPos(), 401);
  progress.SetPos(950);
  // StepIt returns the position before the step. 950 + 100 is past 1000, so the bar goes back to
  // the lower end, 1, and not to the remainder.
  EXPECT_EQ(progress.StepIt(), 950);
  EXPECT_EQ(progress.GetPos(), 1);
}

TEST(MfcArchiveTest, StringLengthPrefixesFollowTheLibrarysLayout) {
  using Bytes = std::vector<std::uint8_t>;
  // Lengths up to 254 take one byte. From 255 a 0xFF is followed by 16 bits, low byte first: 300
  // is 0x012C, so FF 2C 01. 65534 no longer fits that form, and from there 0xFFFF follows the 0xFF
  // and then 32 bits: 70000 is 0x00011170, so 70 11 01 00.
  const std::pair<std::uint32_t, Bytes> cases[] = {
      {10, {0x0A}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {300, {0xFF, 0x2C, 0x01}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const auto& [length, prefix] : cases) EXPECT_EQ(CArchive::StringLengthPrefix(length), prefix) << length;
}

class MfcFileTest : public suite::MachineTest {
 protected:
  std::string Bytes(const char* windowsPath) {
    // Binary mode, so that the bytes are compared as they stand, with no line end translated.
    std::ifstream in(pc.hostPath(windowsPath), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(MfcFileTest, AnArchiveStoresAStringAloneAndReplacesTheFile) {
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the file is opened again.
  std::ofstream(pc.hostPath("C:\\record.doc")) << "an older and longer record";
  const std::string folder(300, 'x');
  CFile file;
  ASSERT_TRUE(file.Open("C:\\record.doc", CFile::modeCreate | CFile::modeWrite));
  {
    CArchive archive(&file, CArchive::store, 16);  // a small buffer: the text crosses it many times
    archive << folder;
    // The archive is closed before the file, because its last buffered bytes still have to be
    // written through it.
    archive.Close();
  }
  file.Close();
  // Only the length prefix stands before the text, 300 as FF 2C 01, and nothing of the old record
  // is left.
  EXPECT_EQ(Bytes("C:\\record.doc"), std::string("\xFF\x2C\x01", 3) + folder);
}

TEST_F(MfcFileTest, AFileThatCannotBeMadeIsToldByItsError) {
  // A folder of the same name makes the create fail.
  CreateDirectoryA("C:\\folder.doc", nullptr);
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open("C:\\folder.doc", CFile::modeCreate | CFile::modeWrite, &error));
  EXPECT_EQ(error.FileName(), "C:\\folder.doc");
  EXPECT_NE(error.OsError(), 0u);
  // The failed Open left the object without a file, so writing to it throws.
  EXPECT_THROW(file.Write("x", 1), CFileException);
}

}  // namespace
}  // namespace formkit
