// The Option menu's entry window (tester name, clinic name and telephone) and the printer set-up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QPainter>
#include <QPrinter>
#include <QTest>
#include <QToolButton>

#include "Unit3.h"
#include "formkit/control_access.h"
#include "uvo_fixture.h"

namespace uvo_test {
namespace {

// One row describes one menu command: where its value is stored and where it is shown. A further
// command of this sort is covered by adding a row.
struct EntryCommand {
  const char* name;
  void (TForm1::*handler)();
  const char* item;
  // Both books use the same kind of coordinates, so row and column mean nothing without this flag.
  // Cell (1, 1) is the clinic name in one book and the program's mark in the other.
  bool settings;  // F1Book2 rather than F1Book1
  int row;
  int column;
  const char* label;  // the label that shows the value, or none
};

const EntryCommand kEntryCommands[] = {
    {"N2", &TForm1::N2Click, "Tester Name", false, 3, 100, nullptr},
    {"N3", &TForm1::N3Click, "Clinic Name", true, 1, 1, "Label148"},
    {"N4", &TForm1::N4Click, "Clinic Telephone", true, 1, 2, "Label151"},
};

// A reference is returned, so writing through it changes the form's own book and not a copy.
TF1Book& Book(TForm1& form, const EntryCommand& command) { return command.settings ? form.F1Book2 : form.F1Book1; }

// The scripted answer runs while the entry window is open. It reads what the window shows, types
// and closes it, and after trigger() returns the test looks at the cell.
TEST_F(UvoTest, EntryWindowOpensWithTheValueAndStoresWhatItHoldsWhenClosed) {
  TForm1& form = Start();
  const struct {
    // A null pointer and an empty text are different cases: the first leaves the field alone, the
    // second clears it.
    const char* typed;  // nullptr: closed untouched
    const char* stored;
  } edits[] = {
      {nullptr, "Old value"},
      {"<b>x</b> & Co\t[*]", "<b>x</b> & Co\t[*]"},  // any text, shown literally
      {"", ""},                                     // a cleared field stores the empty text
  };
  for (const EntryCommand& command : kEntryCommands) {
    for (const auto& edit : edits) {
      SCOPED_TRACE(std::string(command.item) + " typed " + (edit.typed ? edit.typed : "(nothing)"));
      // Every round starts from the same value, so the result cannot come from the round before.
      Book(form, command).SetCellText(command.row, command.column, QStringLiteral("Old value"));
      QString opened;
      // The answer has to be scripted before the command is triggered, because the command shows
      // the window at once.
      dialogs.answerModal<TForm3>([&](TForm3& entry) {
        EXPECT_EQ(entry.windowTitle(), command.item);
        EXPECT_EQ(entry.Label1->text(), command.item);
        opened = entry.Edit1->text();
        if (edit.typed) entry.Edit1->setText(QString::fromUtf8(edit.typed));
        entry.close();  // the close box
        // The text is stored although the window ends with IDCANCEL, so closing it is no way to
        // discard an entry.
        return IDCANCEL;
      });
      form.findChild<QAction*>(command.name)->trigger();
      EXPECT_EQ(opened, "Old value");
      const QString stored = Book(form, command).GetCellText(command.row, command.column);
      EXPECT_EQ(stored, QString::fromUtf8(edit.stored));
      if (command.label) {
        EXPECT_EQ(formkit::ControlText(form, command.label), stored);
      }
      // The one Form3 serves all three commands. Its field is empty again after each use, so no
      // value is carried over to the next.
      EXPECT_EQ(Form3->Edit1->text(), "");
      EXPECT_FALSE(Form3->isVisible());
    }
  }
  // The other book is never touched: the tester name is no setting, the clinic no part of the record.
  EXPECT_EQ(form.F1Book2.GetCellText(3, 100), "");
  // The clinic name has the same coordinates in the settings book, so a mix-up of the books would
  // overwrite this mark.
  EXPECT_EQ(form.F1Book1.GetCellText(1, 1), "Uvo (Alfa3.4)");
}

TEST_F(UvoTest, EntryWindowIsASmallToolWindowThatEnterCloses) {
  TForm1& form = Start();
  TForm3& entry = *Form3;
  EXPECT_EQ(entry.windowTitle(), "Primary Page");
  EXPECT_EQ(entry.size(), QSize(220, 64));
  // The mask strips the hint flags and leaves the window type to compare.
  EXPECT_EQ(entry.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_EQ(entry.layoutDirection(), Qt::RightToLeft);
  // The window is laid out from right to left, but the text in its field runs from left to right.
  EXPECT_EQ(entry.Edit1->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(entry.Label1->text(), "Tester Name");
  // With no button in the window, Enter and the close box are the ways out that these tests use.
  EXPECT_TRUE(entry.findChildren<QAbstractButton*>().isEmpty());

  dialogs.answerModal<TForm3>([&](TForm3& shown) {
    // Typed keys are inserted into the text that is already there, so the field is cleared first.
    shown.Edit1->clear();
    QTest::keyClicks(shown.Edit1, "Dr. Smith");
    QTest::keyClick(shown.Edit1, Qt::Key_Return);
    EXPECT_FALSE(shown.isVisible());
    return IDCANCEL;
  });
  form.N2Click();
  EXPECT_EQ(form.F1Book1.GetCellText(3, 100), "Dr. Smith");
}

TEST_F(UvoTest, ClinicDetailsOutliveTheProgram) {
  TForm1& first = Start();
  // The two answers are used in the order they are scripted: the first for N3, the clinic name,
  // the second for N4, the telephone.
  for (const char* value : {"Ear & Nose <Clinic>", "+1 555 0100"}) {
    // The value is captured by copy because the answer runs only after this loop has ended.
    dialogs.answerModal<TForm3>([value](TForm3& entry) {
      entry.Edit1->setText(QString::fromUtf8(value));
      return IDCANCEL;
    });
  }
  first.N3Click();
  first.N4Click();
  // The program is closed before its forms are dropped, and the second start has to find the
  // details that the first one left behind.
  Close();
  forms = {};

  TForm1& second = Start();
  EXPECT_EQ(formkit::ControlText(second, "Label148"), "Ear & Nose <Clinic>");
  EXPECT_EQ(formkit::ControlText(second, "Label151"), "+1 555 0100");
}

TEST_F(UvoTest, TesterNameTravelsInThePatientFileAndNewLosesIt) {
  TForm1& form = Start();
  const auto enterTester = [&](const char* name) {
    dialogs.answerModal<TForm3>([name](TForm3& entry) {
      entry.Edit1->setText(QString::fromUtf8(name));
      return IDCANCEL;
    });
    form.N2Click();
  };
  enterTester("First Tester");
  dialogs.answerMessage(IDNO);  // entering a name is a change: New asks
  form.New1Click();
  // The entry window counts as a shown dialog too, so the question is the second one.
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_EQ(dialogs.shown()[1].text, "Do you want to save?");
  EXPECT_EQ(form.F1Book1.GetCellText(3, 100), "");

  enterTester("Second Tester");
  const fs::path file = Work("patient.uvo");
  dialogs.answerSave(file.string());
  form.Save1Click();
  // The file is read into a separate book, so the check rests on what was written and not on what
  // the form still holds.
  TF1Book saved;
  short type = 0;
  saved.ReadWorkbook(Q(file), type);
  EXPECT_EQ(saved.GetCellText(3, 100), "Second Tester");
}

// One run of the printer commands: N1Click ('N') or PrintSetup1Click ('S') with the scripted answer.
struct PrinterStep {
  char command;
  bool confirmed;
};

// PrinterChosen and the return value tell different things. After one confirmed and one cancelled
// Print Setup the flag is still 1, but the last call returns false. N1Click does not set the flag
// even when it is confirmed.
TEST_F(UvoTest, PrintSetupSetsTheFlagAndSaysWhetherThisShowingWasConfirmed) {
  const struct {
    std::vector<PrinterStep> steps;
    unsigned char chosen;
    bool lastConfirmed;  // what the last Print Setup reported
  } cases[] = {
      {{{'S', false}}, 0, false},
      {{{'S', true}}, 1, true},
      {{{'S', true}, {'S', false}}, 1, false},
      {{{'N', true}, {'S', false}}, 0, false},
      {{{'N', false}, {'S', true}, {'N', false}}, 1, true},
  };
  for (const auto& c : cases) {
    TForm1& form = Start();
    bool last = false;
    for (const PrinterStep& step : c.steps) {
      dialogs.answerPrinterSetup(step.confirmed);
      if (step.command == 'S') {
        last = form.PrintSetup1Click();
      } else {
        form.N1Click();
      }
    }
    EXPECT_EQ(form.PrinterChosen, c.chosen) << c.steps.size();
    EXPECT_EQ(last, c.lastConfirmed) << c.steps.size();
    forms = {};
  }
}

TEST_F(UvoTest, PdfFileChosenOnSelectPrintPageIsWhereTheNextPrintGoes) {
  TForm1& form = Start();
  const fs::path pdf = Work("report.pdf");
  // Only the first answer names a file. The second confirms without one, so the printer must still
  // hold the PDF chosen before.
  dialogs.answerPrinterSetup(true, pdf.string()).answerPrinterSetup(true);
  form.N1Click();
  EXPECT_EQ(form.PrinterChosen, 0);
  ASSERT_TRUE(form.PrintSetup1Click());
  {
    // The painter lives in its own block because its end finishes the print job, and only then is
    // the file complete enough to read.
    QPainter page(&form.Printer());
    page.drawText(100, 100, QStringLiteral("Uvo"));
  }
  EXPECT_EQ(ReadFile("report.pdf").substr(0, 4), "%PDF");
}

TEST_F(UvoTest, PrintingSettingButtonAndCtrlPRunPrintSetup) {
  TForm1& form = Start();
  dialogs.answerPrinterSetup(true).answerPrinterSetup(false);
  form.findChild<QToolButton*>("SpeedButton8")->click();
  EXPECT_EQ(form.PrinterChosen, 1);
  form.activateWindow();
  // A shortcut reaches the form only while its window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier);
  ASSERT_EQ(dialogs.shown().size(), 2u);
  for (const auto& shown : dialogs.shown()) EXPECT_EQ(shown.kind, ui::DialogKind::PrinterSetup);
}

}  // namespace
}  // namespace uvo_test
