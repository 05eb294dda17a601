// Orvex's dialogs, offscreen, their controls found by control number.
#include <QGuiApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <functional>

#include "dialogs/about_dialog.h"
#include "dialogs/animation_control.h"
#include "dialogs/confirm_dialog.h"
#include "dialogs/dialog_controls.h"
#include "dialogs/new_folder_dialog.h"
#include "dialogs/notice_dialogs.h"
#include "dialogs/place_dialog.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/warning_dialog.h"
#include "failed_files.h"
#include "formkit/controls.h"
#include "formkit/edit.h"
#include "formkit/message_beep.h"
#include "operation_state.h"
#include "orvex_resources.h"
#include "test_record.h"
#include "testing/ui_test.h"
#include "ui/modal.h"

namespace orvex {
namespace {

// Builds each dialog directly, works it through its numbered controls, keys or setters, and
// compares the texts, geometry, result numbers and flags that follow. The fixture's OperationState
// is shared with the progress and confirm dialogs in both directions: a test sets the newer flags
// to steer a dialog, and a dialog writes its cancel and newer flags back. Dialogs and messages
// that block are answered by handlers, which must be queued on dialogs before the call or click
// that opens them. The tables of cases build a fresh dialog for each case, so nothing shown by one
// carries over.
class DialogsTest : public suite::UiTest {
 protected:
  QString TextOf(const QWidget& dialog, UINT id) { return Numbered<formkit::Label>(dialog, id)->text(); }
  void Click(const QWidget& dialog, UINT id) { Numbered<QPushButton>(dialog, id)->click(); }

  OperationState state;
};

// ---- progress ----

TEST_F(DialogsTest, TheProgressBarShowsTheShareDoneBeforeEachStepUpToFull) {
  struct Case {
    DWORD total;
    std::vector<DWORD> steps;
    std::vector<int> bar;  // after each step
  };
  // The bar shows the share reached before the step being added. With a total of 1000 the first
  // 500 shows 0, the second shows 500/1000 = 50, the third shows 100, and the fourth, with 1500
  // bytes already done, is held at 100.
  const Case cases[] = {
      {50, {10, 10}, {100, 100}},                      // below 100 bytes: full at the first step
      {1000, {500, 500, 500, 500}, {0, 50, 100, 100}},  // past the total it stays full
      {1000000, {250000, 250000, 250000, 250000, 1}, {0, 25, 50, 75, 100}},
      {100, {0xFFFFFFF0u, 1}, {0, 100}},  // an enormous share is set at once, not stepped to
  };
  for (const Case& c : cases) {
    ProgressDialog progress(state);
    progress.SetProgressTotal(c.total);
    std::vector<int> bar;
    for (DWORD step : c.steps) {
      progress.AdvanceProgress(step);
      // Read after every step, since the value at the end alone would not show that a step is
      // displayed one call late.
      bar.push_back(progress.Bar()->value());
    }
    EXPECT_EQ(bar, c.bar) << c.total;
  }
}

TEST_F(DialogsTest, AnItemShowsItsNameSourceFolderAndDestinationButNotWhenNewerModeSkipsIt) {
  ProgressDialog progress(state);
  progress.SetProgressTotal(1000);
  progress.SetProgressItem("C:\\dir\\a.txt", "C:\\src\\sub\\a.txt", "D:\\dest\\folder", 500, true);
  // The first item's 500 of 1000 bytes count as done by now, so the bar reads 50 below; this
  // item's own 500 would show with the next counted one.
  progress.SetProgressItem("C:\\dir\\b.txt", "C:\\src\\sub\\b.txt", "D:\\dest\\folder", 500, true);
  EXPECT_EQ(progress.Text(ProgressDialog::IDC_ITEM), "b.txt");
  // Just the last folder of the source path is shown, "sub" from C:\src\sub\b.txt, and just the
  // last part of the destination.
  EXPECT_EQ(progress.Text(ProgressDialog::IDC_SOURCE_FOLDER), "sub");
  EXPECT_EQ(progress.Text(ProgressDialog::IDC_DESTINATION), "folder");
  EXPECT_EQ(progress.Bar()->value(), 50);

  state.NewerMode = 1;
  // In newer mode a source that is not newer is skipped. Its name is blanked and the bar stays at
  // 50: the two earlier items add up to 1000 bytes, so a counted step here would have moved it to
  // 100.
  state.SourceIsNewer = 0;
  progress.SetProgressItem("C:\\dir\\c.txt", "C:\\src\\c.txt", "D:\\dest", 500, true);
  EXPECT_EQ(progress.Text(ProgressDialog::IDC_ITEM), "");
  EXPECT_EQ(progress.Bar()->value(), 50);

  progress.SetProgressItem("no-backslash", "x", "y", 0, false);  // not counted: nothing changes
  EXPECT_EQ(progress.Text(ProgressDialog::IDC_ITEM), "");
}

TEST_F(DialogsTest, TheBarSitsBesideCancelAndCancelKeepsTheDialogOpen) {
  ProgressDialog progress(state);
  progress.show();
  const QRect cancel = Numbered<QPushButton>(progress, IDC_CANCEL)->geometry();
  const QRect bar = progress.Bar()->geometry();
  EXPECT_EQ(bar.left(), 10);
  EXPECT_EQ(bar.top(), cancel.top() + 2);
  // QRect::right() is left + width - 1, so adding 1 gives the true edge. The bar ends 20 pixels
  // before the button, and by the same sum on bottom() it is inset 2 pixels from the button's top
  // and bottom.
  EXPECT_EQ(bar.right() + 1, cancel.left() - 20);
  EXPECT_EQ(bar.bottom() + 1, cancel.bottom() + 1 - 2);
  EXPECT_EQ(progress.Bar()->minimum(), 0);
  EXPECT_EQ(progress.Bar()->maximum(), 100);
  // The animation control must cover its placeholder exactly, as the placeholder is what fixes its
  // position and size.
  EXPECT_EQ(Numbered<QWidget>(progress, ProgressDialog::IDC_ANIMATION)->geometry(),
            Numbered<QWidget>(progress, ProgressDialog::IDC_ANIMATION_PLACE)->geometry());

  // Started first, so that finding it stopped after the click shows that Cancel stopped it.
  progress.PlayAnimation(IDR_AVI_COPY);
  Click(progress, IDC_CANCEL);

  EXPECT_EQ(progress.windowTitle(), "Cancelling");
  EXPECT_EQ(progress.Text(ProgressDialog::IDC_ITEM), "File transfer cancelling. Please wait ...");
  EXPECT_FALSE(Numbered<QPushButton>(progress, IDC_CANCEL)->isEnabled());
  EXPECT_EQ(state.UserCancelled, 1);
  EXPECT_EQ(state.CancelFlag, 1);
  EXPECT_FALSE(progress.Animation()->Playing());
  // QDialog by default rejects and hides itself on Escape. This dialog has to stay up while the
  // transfer is cancelling, so the key must change nothing.
  QTest::keyClick(&progress, Qt::Key_Escape);
  EXPECT_TRUE(progress.isVisible());
}

TEST_F(DialogsTest, WhileTheProgressDialogShowsOnlyItReceivesInput) {
  QMainWindow window;
  auto* button = new QPushButton("Delete", &window);
  button->setGeometry(10, 10, 80, 30);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  window.resize(300, 200);
  window.show();
  // Clicks sent to a window handle need a window that is really on screen, hence the wait for both
  // windows.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ProgressDialog progress(state, &window);
  progress.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));

  // Sent to the window handle and not to the button, so that the click takes Qt's window event
  // path, where a modal dialog blocks the other windows. An event given straight to the widget
  // would go round that check.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
  QWidget* cancel = Numbered<QPushButton>(progress, IDC_CANCEL);
  QTest::mouseClick(progress.windowHandle(), Qt::LeftButton, {}, cancel->geometry().center());

  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(state.CancelFlag, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), &progress);
}

// ---- confirm ----

TEST_F(DialogsTest, TheConfirmQuestionIsBuiltFromItsKind) {
  struct Case {
    UINT kind;
    const char* text;
    // Whether the newer button is offered, which is the case for the replace question and not for
    // the two delete questions.
    bool newer;
  };
  const Case cases[] = {
      {IDS_DELETE_READ_ONLY, "Delete the read only file \"a<b>.txt\"?", false},
      {IDS_DELETE_SYSTEM,
       "\"a<b>.txt \" is a system file. Delete it may cause the system fail to work. \nDelete it anyway?", false},
      {IDS_REPLACE_FILE, "A file with the same file name \"a<b>.txt\" already exist.\nReplace it?", true},
  };
  for (const Case& c : cases) {
    ConfirmDialog confirm(c.kind, "a<b>.txt", state);
    // A child widget reports isVisible() as false until its dialog is shown, so the button check
    // below needs this.
    confirm.show();
    EXPECT_EQ(TextOf(confirm, ConfirmDialog::IDC_QUESTION).toStdString(), c.text) << c.kind;
    // A label left to detect rich text could take the <b> in the file name for markup and drop it;
    // as plain text the name appears literally.
    EXPECT_EQ(Numbered<formkit::Label>(confirm, ConfirmDialog::IDC_QUESTION)->textFormat(), Qt::PlainText);
    EXPECT_EQ(Numbered<QPushButton>(confirm, ConfirmDialog::IDC_NEWER)->isVisible(), c.newer) << c.kind;
  }
  // A name that looks like a format stays as it is.
  EXPECT_EQ(ConfirmDialog::QuestionText(IDS_REPLACE_FILE, "%s%n.txt"),
            "A file with the same file name \"%s%n.txt\" already exist.\nReplace it?");
}

TEST_F(DialogsTest, EachConfirmAnswerClosesWithItsNumberAndNewerSetsNewerModeFirst) {
  struct Case {
    const char* how;
    std::function<void(ConfirmDialog&)> answer;
    // The number RunModal returns. 4 is shared by the Cancel button, Escape and the close box, so
    // closing the dialog in any of these ways means the same.
    int result;
  };
  const Case cases[] = {
      {"Yes", [&](ConfirmDialog& d) { Click(d, ConfirmDialog::IDC_YES); }, 1},
      {"Yes to all", [&](ConfirmDialog& d) { Click(d, ConfirmDialog::IDC_YES_TO_ALL); }, 2},
      {"No", [&](ConfirmDialog& d) { Click(d, ConfirmDialog::IDC_NO); }, 3},
      {"Cancel", [&](ConfirmDialog& d) { Click(d, ConfirmDialog::IDC_CANCEL_ALL); }, 4},
      {"Escape", [](ConfirmDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 4},
      {"close box", [](ConfirmDialog& d) { d.close(); }, 4},
      {"Newer", [&](ConfirmDialog& d) { Click(d, ConfirmDialog::IDC_NEWER); }, 5},
  };
  for (const Case& c : cases) {
    // The state outlives the dialog of one case, so the flag is cleared to make each answer
    // account for its own value.
    state.NewerMode = 0;
    ConfirmDialog confirm(IDS_REPLACE_FILE, "a.txt", state);
    // Queued before RunModal, which does not return until the dialog has closed. The handler gives
    // the answer from inside the modal loop and passes on the result it left.
    dialogs.answerModal<ConfirmDialog>([&](ConfirmDialog& shown) {
      c.answer(shown);
      return shown.result();
    });
    EXPECT_EQ(ui::RunModal(confirm), c.result) << c.how;
    EXPECT_EQ(state.NewerMode, c.result == 5 ? 1 : 0) << c.how;
  }
}

// ---- warning ----

TEST_F(DialogsTest, TheWarningBeepsListsInOrderAndScrollsOverTheWidestPath) {
  FailedFileList failed;
  // The widest path, 3 + 300 + 9 = 312 characters, stands in the middle, so an extent taken from
  // the first or last row would be too small. C:\z.txt before C:\a.txt shows that the rows keep
  // the order of adding and are not sorted.
  const std::string longPath = "C:\\" + std::string(300, 'x') + "\\file.txt";
  for (const std::string& path : {std::string("C:\\z.txt"), longPath, std::string("C:\\a.txt")}) failed.Add(path);
  // The beep counter runs on across dialogs, so the test compares against its value before this
  // one.
  const int beeps = formkit::BeepCount();
  WarningDialog warning(failed);
  warning.show();
  QApplication::processEvents();

  EXPECT_EQ(formkit::BeepCount(), beeps + 1);
  ASSERT_EQ(warning.Files()->count(), 3);
  EXPECT_EQ(warning.Files()->item(0)->text(), "C:\\z.txt");
  EXPECT_EQ(warning.Files()->item(1)->text().toStdString(), longPath);
  EXPECT_EQ(warning.Files()->item(2)->text(), "C:\\a.txt");
  warning.repaint();
  EXPECT_EQ(warning.HorizontalExtent(),
            QFontMetrics(warning.Files()->font()).horizontalAdvance(QString::fromStdString(longPath)));
  // A maximum above 0 means there is something to scroll to: the rows are wider than the list.
  EXPECT_GT(warning.Files()->horizontalScrollBar()->maximum(), 0);
}

// ---- new folder ----

class NewFolderTest : public DialogsTest {
 protected:
  // The rows of the list, compared without regard to case.
  static bool Taken(const std::string& name) { return QString::fromStdString(name).compare("Existing", Qt::CaseInsensitive) == 0; }

  // Types `name` and presses OK; true when the dialog accepted it.
  bool TryName(NewFolderDialog& dialog, const std::string& name) {
    Numbered<formkit::Edit>(dialog, NewFolderDialog::IDC_NAME)->setText(QString::fromStdString(name));
    // Clears the result of an earlier try. Without it a refused name could still read as Accepted
    // from the name before.
    dialog.setResult(0);
    Click(dialog, IDC_OK);
    return dialog.result() == QDialog::Accepted;
  }
};

TEST_F(NewFolderTest, ANameWithAForbiddenCharacterIsRefusedAndTheDialogStays) {
  NewFolderDialog dialog("C:\\dir", "New Folder", Taken);
  dialog.show();
  const std::string forbidden = NewFolderDialog::kForbidden;
  // Every refused name opens a message that waits for an answer, so one OK is queued per forbidden
  // character before the first try.
  for (std::size_t i = 0; i < forbidden.size(); ++i) dialogs.answerMessage(IDOK);
  for (char c : forbidden) EXPECT_FALSE(TryName(dialog, std::string("a") + c + "b")) << c;

  ASSERT_EQ(dialogs.shown().size(), forbidden.size());
  for (const auto& shown : dialogs.shown()) {
    EXPECT_EQ(shown.text, "A file name can not contain the following characters:\n\\ / : * ? \" < > |");
    EXPECT_EQ(shown.icon, ui::Icon::Error);
  }
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(NewFolderTest, ANameARowHasInAnyCaseIsRefusedAndAFreeOneAccepted) {
  NewFolderDialog dialog("C:\\dir", "New Folder (2)", Taken);
  dialog.show();
  // One answer is enough: the taken name brings up a message, while the free name is accepted
  // without one.
  dialogs.answerMessage(IDOK);
  EXPECT_FALSE(TryName(dialog, "EXISTING"));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "The file name already exist. Please assign another file name.");

  EXPECT_TRUE(TryName(dialog, "New Folder (2)"));
  EXPECT_EQ(dialog.Name(), "New Folder (2)");
}

TEST_F(NewFolderTest, TheFolderEndsInABackslashUnlessItIsADriveRoot) {
  struct Case {
    const char* folder;
    const char* shown;
  };
  for (const Case& c : {Case{"C:\\dir", "C:\\dir\\"}, Case{"C:\\", "C:\\"}, Case{"C:\\a\\b", "C:\\a\\b\\"}}) {
    NewFolderDialog dialog(c.folder, "x", Taken);
    EXPECT_EQ(TextOf(dialog, NewFolderDialog::IDC_FOLDER).toStdString(), c.shown);
    EXPECT_EQ(Numbered<formkit::Edit>(dialog, NewFolderDialog::IDC_NAME)->text(), "x");
  }
}

// ---- notices, about, placing ----

TEST_F(DialogsTest, TheNoticesShowTheirStrings) {
  LockingDialog locking;
  EXPECT_EQ(TextOf(locking, LockingDialog::IDC_TEXT), "Remote host is operating right now.");
  EXPECT_EQ(locking.windowTitle(), "Locking");
  InfoDialog info;
  info.SetText("Writing the driver disk");
  EXPECT_EQ(info.windowTitle(), "Copying");
  EXPECT_EQ(TextOf(info, InfoDialog::IDC_TEXT), "Writing the driver disk");
}

TEST_F(DialogsTest, AboutShowsTheTitleAndVersionAsTheyStandAndThePictureForOneTitleOnly) {
  struct Case {
    const char* title;
    bool picture;
  };
  // The picture's title is matched ignoring case but as a whole: the second entry still has the
  // picture, and the last, the same word inside tags, has none and shows its tags as text.
  for (const Case& c : {Case{"TANDREL", true}, Case{"tAnDrEl", true}, Case{"Orvex", false}, Case{"<b>TANDREL</b>", false}}) {
    AboutDialog about(c.title, "2.1", nullptr);
    about.show();
    EXPECT_EQ(about.windowTitle().toStdString(), c.title);
    EXPECT_EQ(TextOf(about, AboutDialog::IDC_TITLE).toStdString(), c.title);
    EXPECT_EQ(Numbered<formkit::Label>(about, AboutDialog::IDC_TITLE)->textFormat(), Qt::PlainText);
    EXPECT_EQ(TextOf(about, AboutDialog::IDC_VERSION), "Version: 2.1");
    EXPECT_EQ(Numbered<QWidget>(about, AboutDialog::IDC_PICTURE)->isVisible(), c.picture) << c.title;
    EXPECT_FALSE(TextOf(about, AboutDialog::IDC_NOTICE).isEmpty());
  }
}

TEST_F(DialogsTest, DialogsArePlacedCentredTwoThirdsOrOneThirdDown) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  struct Case {
    DialogHeight height;
    int divisor, factor;
  };
  // The top is the height left over times factor / divisor. With 600 pixels left over, TwoThirds
  // puts it at 400 and OneThird at 200.
  for (const Case& c : {Case{DialogHeight::TwoThirds, 3, 2}, Case{DialogHeight::OneThird, 3, 1}}) {
    LockingDialog dialog;
    PlaceDialog(dialog, c.height);
    EXPECT_EQ(dialog.pos(), QPoint((screen.width() - dialog.width()) / 2,
                                   (screen.height() - dialog.height()) * c.factor / c.divisor));
    // Placing must not show the dialog; that stays with the caller.
    EXPECT_FALSE(dialog.isVisible());
  }
}

}  // namespace
}  // namespace orvex
