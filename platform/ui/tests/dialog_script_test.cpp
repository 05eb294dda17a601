/*
 * Checks the dialog layer without a person at the screen: flags are turned into requests, and each
 * kind of dialog is called and answered from a script. The fixture tests queue answers on
 * `dialogs`, call the public function and look at its result and often at the recorded dialogs, so
 * queued answers must match the order of the calls. The failure cases use a fake gtest reporter to
 * read what was reported. The failure handler and the scripted-only switch are shared by the
 * process, so a test that changes one sets it again before it ends.
 */
#include "ui/dialog_script.h"

#include <QDialog>
#include <QPrinter>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "testing/ui_test.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"
#include "ui/modal.h"
#include "ui/printer_dialog.h"

namespace {

using ui::DialogKind;
using ui::Icon;

// Failures reported while the scope lives, instead of failing the test.
class CapturedFailures {
 public:
  // The reporter is given the address of results_, so results_ must be declared before it; that
  // way it also outlives the reporter. Only failures on the current thread are caught.
  CapturedFailures()
      : reporter_(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results_) {}
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (int i = 0; i < results_.size(); ++i) out.push_back(results_.GetTestPartResult(i).message());
    return out;
  }

 private:
  ::testing::TestPartResultArray results_;
  ::testing::ScopedFakeTestPartResultReporter reporter_;
};

TEST(MessageBoxFlagsTest, FlagsGiveButtonsIconAndDefault) {
  struct Case {
    unsigned flags;
    std::vector<int> buttons;
    Icon icon;
    int defaultButton;
  };
  // The expected default is a button id, not an index: MB_DEFBUTTON2 on Yes/No/Cancel gives IDNO.
  // MB_TOPMOST lies outside the three masks and changes nothing.
  const Case cases[] = {
      {MB_OK, {IDOK}, Icon::None, IDOK},
      {MB_OKCANCEL | MB_ICONINFORMATION, {IDOK, IDCANCEL}, Icon::Information, IDOK},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, Icon::Error, IDIGNORE},
      {MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, Icon::Warning, IDNO},
      {MB_YESNO | MB_ICONQUESTION | MB_TOPMOST, {IDYES, IDNO}, Icon::Question, IDYES},
      {MB_RETRYCANCEL | MB_ICONSTOP, {IDRETRY, IDCANCEL}, Icon::Error, IDRETRY},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, Icon::None, 0},  // no third button: the first is default
  };
  for (const Case& c : cases) {
    const auto request = ui::RequestFromFlags("text", "caption", c.flags);
    EXPECT_EQ(request.buttons, c.buttons) << std::hex << c.flags;
    EXPECT_EQ(request.icon, c.icon) << std::hex << c.flags;
    EXPECT_EQ(request.defaultButton, c.defaultButton) << std::hex << c.flags;
  }
}

class DialogScriptTest : public suite::UiTest {};

TEST_F(DialogScriptTest, ScriptedAnswerReachesTheCallerAndTheBoxIsRecorded) {
  // Queued before the call, because the box takes its answer as soon as it is asked for.
  dialogs.answerMessage(IDNO);
  const int answer =
      ui::MessageBox(nullptr, "Do you want to save?", "Uvo", MB_YESNOCANCEL | MB_ICONWARNING, QPoint(40, 50));
  EXPECT_EQ(answer, IDNO);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  const ui::ShownDialog& shown = dialogs.shown()[0];
  EXPECT_EQ(shown.kind, DialogKind::MessageBox);
  EXPECT_EQ(shown.caption, "Uvo");
  EXPECT_EQ(shown.text, "Do you want to save?");
  EXPECT_EQ(shown.buttons, (std::vector<int>{IDYES, IDNO, IDCANCEL}));
  EXPECT_EQ(shown.icon, Icon::Warning);
  EXPECT_EQ(shown.position, QPoint(40, 50));
}

TEST_F(DialogScriptTest, TypedBoxWithAllButtonAnswersEight) {
  dialogs.answerMessage(ui::IDALL);
  ui::MessageBoxRequest request;
  request.caption = "Confirm";
  request.text = "Do you wish to overwrite";
  request.icon = Icon::Question;
  request.buttons = {IDYES, IDNO, IDCANCEL, ui::IDALL};
  // The literal pins the number that callers see, which a comparison with IDALL would not.
  EXPECT_EQ(ui::ShowMessageBox(nullptr, request), 8);
  EXPECT_FALSE(dialogs.shown()[0].position.has_value());
}

TEST_F(DialogScriptTest, AnswersAreTakenInOrderByKind) {
  QPrinter printer;
  QDialog form;
  form.setObjectName("Form3");
  // One answer for each call below, in the same order. The save answer is a cancel, so that call
  // returns nothing; the printer is confirmed without a file.
  dialogs.answerOpen("C:\\a.uvo").answerSave(std::nullopt).answerPrinterSetup(true).answerFolder("C:\\WINDOWS");
  dialogs.answerModal([](QWidget& shown) { return shown.objectName() == "Form3" ? 5 : 0; });
  ui::FileDialogOptions open;
  open.title = "Open Uvo File";
  open.filter = "Uvo File|*.uvo|All Files|*.*";
  EXPECT_EQ(ui::OpenFileDialog(nullptr, open), "C:\\a.uvo");
  EXPECT_EQ(ui::SaveFileDialog(nullptr, {}), std::nullopt);
  EXPECT_TRUE(ui::PrinterSetupDialog(nullptr, printer));
  EXPECT_EQ(ui::BrowseForFolder(nullptr, "Folder"), "C:\\WINDOWS");
  // The callback returns 5 only for a form named Form3, so this also shows that it was given the
  // right form.
  EXPECT_EQ(ui::RunModal(form), 5);
  ASSERT_EQ(dialogs.shown().size(), 5u);
  EXPECT_EQ(dialogs.shown()[0].caption, "Open Uvo File");
  EXPECT_EQ(dialogs.shown()[0].file.filter, open.filter);
  EXPECT_EQ(dialogs.shown()[4].formName, "Form3");
  EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(DialogScriptTest, ConfirmedPrinterSetupCanChooseAPdfFile) {
  QPrinter printer;
  const QString before = printer.outputFileName();
  // Three cases: cancelled although a file is given, confirmed without a file, and confirmed with
  // one. Only the last may change the printer, since PrinterSetupDialog needs both to switch to
  // PDF output.
  dialogs.answerPrinterSetup(false, "/tmp/never.pdf").answerPrinterSetup(true).answerPrinterSetup(true, "/tmp/r 1.pdf");
  EXPECT_FALSE(ui::PrinterSetupDialog(nullptr, printer));
  EXPECT_EQ(printer.outputFileName(), before);  // cancelled: the printer is as it was
  EXPECT_TRUE(ui::PrinterSetupDialog(nullptr, printer));
  EXPECT_EQ(printer.outputFileName(), before);
  EXPECT_TRUE(ui::PrinterSetupDialog(nullptr, printer));
  EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
  EXPECT_EQ(printer.outputFileName(), "/tmp/r 1.pdf");
}

TEST_F(DialogScriptTest, ModalCallbackGetsTheShownFormAsItsOwnType) {
  QDialog form;
  dialogs.answerModal<QDialog>([&](QDialog& shown) {
    EXPECT_EQ(&shown, &form);
    // RunModal shows a hidden form before it calls back and hides it again afterwards, which the
    // check after the call confirms.
    EXPECT_TRUE(shown.isVisible());
    return 1;
  });
  EXPECT_EQ(ui::RunModal(form), 1);
  EXPECT_FALSE(form.isVisible());
}

// A dialog the script does not expect fails the test, names the dialog and is answered as cancelled.
TEST_F(DialogScriptTest, UnexpectedDialogsFailTheTestAndAnswerCancel) {
  struct Case {
    const char* name;
    std::function<void()> show;
    const char* expectedMessage;
  };
  QPrinter printer;
  QDialog form;
  form.setObjectName("TForm7");
  const Case cases[] = {
      {"unscripted box",
       [] { EXPECT_EQ(ui::MessageBox(nullptr, "Checksum Failure", "Rescive Report", MB_YESNO), IDNO); },
       "unscripted message box \"Rescive Report\": Checksum Failure"},
      {"unscripted open",
       [] {
         ui::FileDialogOptions open;
         open.title = "Open Uvo File";
         EXPECT_EQ(ui::OpenFileDialog(nullptr, open), std::nullopt);
       },
       "unscripted open dialog \"Open Uvo File\""},
      {"unscripted printer", [&] { EXPECT_FALSE(ui::PrinterSetupDialog(nullptr, printer)); },
       "unscripted printer set-up dialog"},
      {"unscripted modal", [&] { EXPECT_EQ(ui::RunModal(form), IDCANCEL); }, "unscripted modal form TForm7"},
      {"wrong kind",
       [] {
         // This script hides the fixture's one while it lives. The wrong answer is removed when
         // the mismatch is found, so the destructor has nothing left to report. The box has only
         // OK, so OK is also its cancelled answer.
         ui::DialogScript script;
         script.answerOpen("C:\\x");
         EXPECT_EQ(ui::MessageBox(nullptr, "Setup is Canceled!", "", MB_OK), IDOK);
       },
       "expected a open dialog but got message box"},
      {"answer not on the box",
       [] {
         ui::DialogScript script;
         // Yes is not among OK and Cancel. The answer is used up all the same, and the caller gets
         // Cancel.
         script.answerMessage(IDYES);
         EXPECT_EQ(ui::MessageBox(nullptr, "Installation Complete.", "", MB_OKCANCEL), IDCANCEL);
       },
       "scripted answer \"Yes\" is no button of message box"},
      {"unused answer", [] { ui::DialogScript().answerMessage(IDOK); },
       "scripted answers never used: message box"},
  };
  for (const Case& c : cases) {
    CapturedFailures failures;
    c.show();
    const auto messages = failures.messages();
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_NE(messages[0].find(c.expectedMessage), std::string::npos) << c.name << ": " << messages[0];
  }
  // Of the other cases, two have a script of their own and the last shows no dialog.
  EXPECT_EQ(dialogs.shown().size(), 4u);  // the outer script saw the four unscripted dialogs
}

TEST_F(DialogScriptTest, WithoutAFailureHandlerAnUnscriptedDialogThrows) {
  ui::SetDialogFailureHandler(nullptr);
  EXPECT_THROW(ui::MessageBox(nullptr, "text", "caption", MB_OK), ui::UnscriptedDialog);
  // The handler is shared by the whole process, so the null one must not outlast this test.
  suite::ReportDialogFailuresToGTest();
}

TEST(HeadlessSessionTest, DialogNobodyCanAnswerIsCancelledNotWaitedFor) {
  suite::TestApplication();
  // With no script active and the switch off, Intercept gets as far as its headless check, prints
  // the dialog to stderr and cancels. Without that check the call would open a real box and wait.
  ui::SetDialogsScriptedOnly(false);
  ::testing::internal::CaptureStderr();
  const int answer = ui::MessageBox(nullptr, "Norvalis is running", "Norvalis", MB_OKCANCEL);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ui::SetDialogsScriptedOnly(true);
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_NE(said.find("message box \"Norvalis\": Norvalis is running"), std::string::npos) << said;
}

}  // namespace
