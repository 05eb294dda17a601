// The record's cell map: Form To Table and Table To Form over every kind of control, the memo
// chunks, and what a blank record does to the form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <set>

#include "etf2_captions.h"
#include "formkit/control_access.h"
#include "formkit/memo.h"
#include "record_cell_map.h"
#include "unit1_controls.h"
#include "uvo_fixture.h"

namespace uvo_test {
namespace {

using formkit::ControlKind;

std::string Name(const char* prefix, int n) { return prefix + std::to_string(n); }
QString Repeat(int count, char c = 'a') { return QString(count, QChar(c)); }

// The cells Form To Table writes, listed from the record's layout.
std::set<std::pair<int, int>> MappedCells() {
  std::set<std::pair<int, int>> cells;
  // In row 1 the column is the number of the edit, so Edit57 goes to column 57. Columns 88, 93, 97
  // and 102 are not written.
  for (int n = 2; n <= 107; ++n) {
    if (n != 88 && n != 93 && n != 97 && n != 102) cells.insert({1, n});
  }
  // In row 2 the columns 1 to 30 are ComboBox1 to ComboBox30. RadioButton n goes to column 33 + n,
  // which puts the fourteen buttons in 34 to 47 and leaves 31 to 33 untouched.
  for (int n = 1; n <= 30; ++n) cells.insert({2, n});
  for (int n = 34; n <= 47; ++n) cells.insert({2, n});
  // Memo n has column 90 + n, with ten rows of up to 250 characters each, which is where the limit
  // of 2500 comes from.
  for (int row = 3; row <= 12; ++row) {
    for (int col = 91; col <= 96; ++col) cells.insert({row, col});
  }
  // These cells hold the states of CheckBox19 to CheckBox22, "2" for checked and "1" for clear.
  // Column 1 belongs to CheckBox19.
  for (int col : {1, 3, 5, 15}) cells.insert({315, col});
  return cells;
}

// The same filter decides which controls receive the sentinel text and which are compared
// afterwards, so both loops cover the same set. Kinds without a text, such as a progress bar, are
// left out.
bool HasText(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
    case ControlKind::Edit:
    case ControlKind::Memo:
    case ControlKind::ComboBox:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::GroupBox:
    case ControlKind::Button:
    case ControlKind::SpeedButton: return true;
    default: return false;
  }
}

// isState chooses which member counts: a row such as {"Edit2", "Smith"} leaves it false and sets
// the text, while {"RadioButton2", {}, true, true} ignores the text and sets the check.
struct Setting {
  std::string control;
  QString text;     // for text controls
  bool checked{};   // for boxes and radio buttons
  bool isState{};
};

void Apply(TForm1& form, const Setting& s) {
  if (s.isState) {
    formkit::SetControlChecked(form, s.control, s.checked);
  } else {
    formkit::SetControlText(form, s.control, s.text);
  }
}

TEST_F(UvoTest, FormToTableThenTableToFormGivesEveryControlBack) {
  TForm1& form = Start();
  const std::vector<Setting> values = {
      {"Edit2", "Smith"},  {"Edit7", "12, Long Road"}, {"Edit19", Repeat(40000, 'c')},  // past Qt's usual cap
      {"Edit57", "85 dB"}, {"Edit59", "500Hz"},        {"Edit104", "-30"},  // a result edit: stored, not restored
      {"Edit76", "1.45"},  {"Edit84", "Auto Tymp."},   {"Edit103", "678"},
      {"ComboBox1", "Female"}, {"ComboBox4", "a second illness"}, {"ComboBox2", "none"}, {"ComboBox30", "Yes"},
      {"RadioButton2", {}, true, true}, {"RadioButton8", {}, true, true}, {"RadioButton13", {}, true, true},
      {"Memo1", "Zoë – first line\r\nsecond 😀 line"}, {"Memo6", Repeat(2500, 'r')},
  };
  // These values replace the first ones between storing and restoring, so that a control which is
  // not restored shows up. For the radio buttons a different button of the same group is checked,
  // 1 against 2, 5 against 8 and 11 against 13, and restoring has to move the check back.
  const std::vector<Setting> others = {
      {"Edit2", "x"},  {"Edit7", "x"}, {"Edit19", "x"}, {"Edit57", "x"}, {"Edit59", "x"}, {"Edit76", "x"},
      {"Edit84", "x"}, {"Edit103", "x"}, {"ComboBox1", "x"}, {"ComboBox4", "x"}, {"ComboBox2", "x"}, {"ComboBox30", "x"},
      {"RadioButton1", {}, true, true}, {"RadioButton5", {}, true, true}, {"RadioButton11", {}, true, true},
      {"Memo1", "x"}, {"Memo6", "x"}};
  // The "6cc" boxes both ways: one pattern, then its opposite.
  for (bool first : {true, false}) {
    SCOPED_TRACE(first);
    for (const auto& s : values) Apply(form, s);
    const std::pair<const char*, bool> boxes[] = {
        {"CheckBox19", first}, {"CheckBox20", !first}, {"CheckBox21", first}, {"CheckBox22", !first}};
    for (const auto& [box, on] : boxes) formkit::SetControlChecked(form, box, on);

    // SpeedButton5Click is Form To Table and SpeedButton4Click is Table To Form. The record in
    // F1Book1 carries the values between the two.
    form.SpeedButton5Click();
    for (const auto& s : others) Apply(form, s);
    // Each box is set to the opposite of its stored state, so a box left alone would fail in
    // either pass.
    for (const auto& [box, on] : boxes) formkit::SetControlChecked(form, box, !on);
    form.SpeedButton4Click();

    for (const auto& s : values) {
      if (s.control == "Edit104") {
        EXPECT_EQ(formkit::ControlText(form, s.control), "");
      } else if (s.isState) {
        EXPECT_TRUE(formkit::ControlChecked(form, s.control)) << s.control;
      } else {
        EXPECT_EQ(formkit::ControlText(form, s.control), s.text) << s.control;
      }
    }
    for (const char* cleared : {"RadioButton1", "RadioButton5", "RadioButton11"}) EXPECT_FALSE(formkit::ControlChecked(form, cleared));
    for (const auto& [box, on] : boxes) EXPECT_EQ(formkit::ControlChecked(form, box), on) << box;
    EXPECT_EQ(form.F1Book1.GetCellText(315, 1), first ? "2" : "1");
    EXPECT_EQ(form.F1Book1.GetCellText(2, 35), "1");  // RadioButton2
    EXPECT_EQ(form.F1Book1.GetCellText(2, 34), "0");
  }
}

TEST_F(UvoTest, FormToTableWritesExactlyTheMapsCells) {
  TForm1& form = Start();
  const auto mapped = MappedCells();
  const QString sentinel = QStringLiteral("S");
  // The area reaches past the map on purpose. Rows 13 and 14 and columns 108 to 110 would catch a
  // write that runs too far, such as an eleventh memo chunk in row 13.
  for (int row = 1; row <= 14; ++row) {
    for (int col = 1; col <= 110; ++col) form.F1Book1.SetCellText(row, col, sentinel);
  }
  for (int col = 1; col <= 20; ++col) form.F1Book1.SetCellText(315, col, sentinel);
  // This cell lies inside the filled area but outside the map. It gets a text of its own, so the
  // loop skips it and the last line checks that it is kept.
  form.F1Book1.SetCellText(3, 100, QStringLiteral("tester"));

  form.SpeedButton5Click();
  for (int row : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 315}) {
    for (int col = 1; col <= (row == 315 ? 20 : 110); ++col) {
      const QString text = form.F1Book1.GetCellText(row, col);
      if (mapped.contains({row, col})) {
        // A control that is empty must still overwrite its cell, otherwise the text of an earlier
        // record would stay behind.
        EXPECT_NE(text, sentinel) << row << "," << col;
      } else if (!(row == 3 && col == 100)) {
        EXPECT_EQ(text, sentinel) << row << "," << col;
      }
    }
  }
  EXPECT_EQ(form.F1Book1.GetCellText(3, 100), "tester");
}

TEST_F(UvoTest, TableToFormSetsExactlyItsControlsAndEmptiesTheTagCaptions) {
  TForm1& form = Start();
  TF1Book record;
  // Each cell holds its own address, so a control filled from a wrong cell shows which one it was.
  for (int n = 2; n <= 107; ++n) record.SetCellText(1, n, QStringLiteral("r1c%1").arg(n));
  for (int n = 1; n <= 30; ++n) record.SetCellText(2, n, QStringLiteral("r2c%1").arg(n));
  // Columns 35, 39 and 47 check RadioButton2, RadioButton6 and RadioButton14, one in each group.
  for (int n : {2, 6, 14}) record.SetCellText(2, 33 + n, QStringLiteral("1"));
  record.SetCellText(2, 34, QStringLiteral("0"));  // RadioButton1: "0" leaves it alone
  for (int col = 91; col <= 96; ++col) {
    record.SetCellText(3, col, QStringLiteral("memo%1 ").arg(col));
    record.SetCellText(5, col, QStringLiteral("tail"));  // row 4 empty: the chunks are simply joined
  }
  const std::pair<int, QString> sixCc[] = {{1, "1"}, {3, "2"}, {5, ""}, {15, "yes"}};
  for (const auto& [col, text] : sixCc) record.SetCellText(315, col, text);

  // Every control shows something Table To Form would never write.
  const QString sentinel = QStringLiteral("sentinel");
  for (const auto& entry : uvo::Form1Controls()) {
    if (HasText(entry.kind)) formkit::SetControlText(form, entry.name, sentinel);
  }
  for (int n = 1; n <= 22; ++n) formkit::SetControlChecked(form, Name("CheckBox", n), n % 2 == 0);
  // RadioButton1 ends up clear although its cell does not clear it: checking RadioButton2 in the
  // same group takes the check away.
  formkit::SetControlChecked(form, "RadioButton1", true);

  form.F1Book1 = record;
  form.SpeedButton4Click();

  // Two kinds of control must end up empty: the tag captions and the edits that Table To Form does
  // not restore. Edit40 is one of the latter and is emptied although its cell holds "r1c40".
  std::set<std::string> expectedEmpty(uvo::kEtf2TagCaptions.begin(), uvo::kEtf2TagCaptions.end());
  for (int n = 1; n <= 132; ++n) {
    const bool restored = (n >= 2 && n <= 19) || n == 57 || n == 59 || (n >= 76 && n <= 103);
    if (!restored) expectedEmpty.insert(Name("Edit", n));
  }
  for (const auto& entry : uvo::Form1Controls()) {
    if (!HasText(entry.kind)) continue;
    const std::string name(entry.name);
    // The sentinel stands as the expected text unless a rule below replaces it. It covers the
    // captions of buttons and boxes and also ComboBox31, which has no cell in the record.
    QString expected = sentinel;
    if (expectedEmpty.contains(name)) expected = "";
    if (name.starts_with("Edit") && !expectedEmpty.contains(name)) expected = QStringLiteral("r1c%1").arg(name.substr(4).c_str());
    if (name.starts_with("ComboBox") && name != "ComboBox31") expected = QStringLiteral("r2c%1").arg(name.substr(8).c_str());
    if (name.starts_with("Memo")) {
      // Memo1 gives column 91 and so the text "memo91 tail", with the space at the end of the
      // first chunk kept.
      const int col = 90 + std::stoi(name.substr(4));
      expected = QStringLiteral("memo%1 tail").arg(col);
    }
    EXPECT_EQ(formkit::ControlText(form, name), expected) << name;
  }
  for (int n = 1; n <= 22; ++n) {
    bool expected = n % 2 == 0;
    if (n == 19) expected = false;  // "1": clear
    if (n == 20 || n == 22 || n == 21) expected = true;  // "2", empty and any other text: checked
    EXPECT_EQ(formkit::ControlChecked(form, Name("CheckBox", n)), expected) << n;
  }
  for (int n = 1; n <= 14; ++n) {
    EXPECT_EQ(formkit::ControlChecked(form, Name("RadioButton", n)), n == 2 || n == 6 || n == 14) << n;
  }
}

TEST_F(UvoTest, EditsFilledByTableToFormShowTheirTextFromItsStart) {
  TForm1& form = Start();
  TF1Book record;
  const QString wide = QStringLiteral("JANE DEMONSTRATION ") + Repeat(60, 'W');  // wider than any box
  for (int n = 2; n <= 19; ++n) record.SetCellText(1, n, wide);
  for (int n : {57, 59}) record.SetCellText(1, n, wide);
  for (int n = 1; n <= 30; ++n) record.SetCellText(2, n, wide);
  form.F1Book1 = record;
  form.SpeedButton4Click();

  // QLineEdit::setText leaves the cursor at the end, so a text wider than the box would show its
  // tail. Position 0 brings the start into view. Edit76 and Edit84 are labels without a cursor.
  std::vector<std::string> edits;
  for (int n = 2; n <= 19; ++n) edits.push_back(Name("Edit", n));
  for (int n : {57, 59}) edits.push_back(Name("Edit", n));
  for (const std::string& name : edits) {
    auto* edit = form.findControl<QLineEdit>(name);
    EXPECT_EQ(edit->text(), wide) << name;
    EXPECT_EQ(edit->cursorPosition(), 0) << name;
  }
  for (int n = 1; n <= 30; ++n) {
    auto* combo = form.findControl<QComboBox>(Name("ComboBox", n));
    EXPECT_EQ(combo->lineEdit()->cursorPosition(), 0) << n;
  }
}

TEST_F(UvoTest, MemosAreCutIntoChunksAndJoinedBackWhole) {
  TForm1& form = Start();
  const QString smile = QStringLiteral("😀");
  const struct {
    const char* name;
    QString text;
    std::vector<QString> chunks;  // rows 3 on; the rest must be empty
  } cases[] = {
      {"empty", "", {}},
      {"250", Repeat(250), {Repeat(250)}},
      {"251", Repeat(251), {Repeat(250), "a"}},
      {"2500", Repeat(2500, 'z'), std::vector<QString>(10, Repeat(250, 'z'))},
      {"line break across rows 3 and 4", Repeat(249) + "\r\nb", {Repeat(249) + "\r", "\nb"}},
      {"non-BMP character across a chunk boundary", Repeat(249) + smile + "z", {Repeat(249) + smile.at(0), QString(smile.at(1)) + "z"}},
  };
  // The cut counts UTF-16 units and pays no heed to pairs. In the last case 249 letters and the
  // first half of the emoji fill row 3, and the second half opens row 4. The line break case
  // splits "\r\n" in the same way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    formkit::SetControlText(form, "Memo4", Repeat(2000, 'o'));  // a longer text before: its tail must go
    form.SpeedButton5Click();
    formkit::SetControlText(form, "Memo4", c.text);
    form.SpeedButton5Click();
    for (int k = 0; k < 10; ++k) {
      const QString expected = k < static_cast<int>(c.chunks.size()) ? c.chunks[k] : QString();
      EXPECT_EQ(form.F1Book1.GetCellText(3 + k, 94), expected) << "row " << 3 + k;
    }
    // Through a file and back, as a save and an open would take it.
    form.F1Book1.WriteWorkbook(Q(Work("memo.uvo")), 2);
    short type = 0;
    // The halves of a split emoji lie in different cells, so the file must bring each one back
    // unchanged for the joined text to match.
    form.F1Book1.ReadWorkbook(Q(Work("memo.uvo")), type);
    formkit::SetControlText(form, "Memo4", "other");
    form.SpeedButton4Click();
    EXPECT_EQ(formkit::ControlText(form, "Memo4"), c.text);
  }
}

TEST_F(UvoTest, MemosRefuseTypingAndPastingPastWhatTheRecordHolds) {
  TForm1& form = Start();
  auto* memo = form.findControl<formkit::Memo>("Memo3");
  memo->SetText(Repeat(2499));
  memo->moveCursor(QTextCursor::End);
  // One place is left, so "b" fits as character 2500 and "c" is refused.
  QTest::keyClicks(memo, QStringLiteral("bc"));
  EXPECT_EQ(memo->Text(), Repeat(2499) + "b");
  memo->SetText(Repeat(2499));
  memo->moveCursor(QTextCursor::End);
  QTest::keyClick(memo, Qt::Key_Return);  // a line break counts two
  EXPECT_EQ(memo->Text(), Repeat(2499));
  QApplication::clipboard()->setText(QStringLiteral("xy"));
  // Two characters would make 2501. The paste is refused as a whole and not shortened to the one
  // that fits.
  memo->paste();
  EXPECT_EQ(memo->Text(), Repeat(2499));
  form.SpeedButton5Click();
  // Row 12 holds the tenth chunk of Memo3: nine full rows take 2250 of the 2499 characters and 249
  // remain.
  EXPECT_EQ(form.F1Book1.GetCellText(12, 93), Repeat(249));
}

TEST_F(UvoTest, BlankRecordKeepsRadioButtonsAndChecksTheSixCcBoxes) {
  TForm1& form = Start();
  formkit::SetControlChecked(form, "RadioButton3", true);
  for (const char* box : {"CheckBox19", "CheckBox20", "CheckBox21", "CheckBox22"}) formkit::SetControlChecked(form, box, false);
  for (const char* edit : {"Edit1", "Edit40", "Edit57", "Edit110"}) formkit::SetControlText(form, edit, "old");

  // In a blank record no radio cell holds "1", so the earlier choice on the form stays. The box
  // cells are empty, and any text but "1" checks a box.
  form.F1Book1 = form.BlankRecord();
  form.SpeedButton4Click();
  EXPECT_TRUE(formkit::ControlChecked(form, "RadioButton3"));
  for (const char* box : {"CheckBox19", "CheckBox20", "CheckBox21", "CheckBox22"}) EXPECT_TRUE(formkit::ControlChecked(form, box)) << box;
  for (const char* edit : {"Edit1", "Edit40", "Edit57", "Edit110", "Edit76", "Edit84"}) {
    EXPECT_EQ(formkit::ControlText(form, edit), "") << edit;
  }
}

TEST_F(UvoTest, ResultEditsEmptyButStoredOnesAndLabelsShowTheirTextLiterally) {
  TForm1& form = Start();
  form.F1Book1.SetCellText(1, 57, QStringLiteral("85 dB"));
  form.F1Book1.SetCellText(1, 59, QStringLiteral("500Hz"));
  form.F1Book1.SetCellText(1, 40, QStringLiteral("-30"));
  form.F1Book1.SetCellText(1, 76, QStringLiteral("<b>1.45</b>"));
  form.F1Book1.SetCellText(1, 84, QStringLiteral("&Auto Tymp."));
  form.SpeedButton4Click();
  EXPECT_EQ(formkit::ControlText(form, "Edit57"), "85 dB");
  EXPECT_EQ(formkit::ControlText(form, "Edit59"), "500Hz");
  // The cell holds "-30", yet the edit is emptied: Edit40 is stored but not restored.
  EXPECT_EQ(formkit::ControlText(form, "Edit40"), "");
  for (const auto& [label, text] : {std::pair{"Edit76", "<b>1.45</b>"}, std::pair{"Edit84", "&Auto Tymp."}}) {
    auto* control = form.findControl<QLabel>(label);
    EXPECT_EQ(control->text(), text);
    // With its default format a QLabel would take "<b>" for markup and show bold text in place of
    // the tags.
    EXPECT_EQ(control->textFormat(), Qt::PlainText);
  }
}

}  // namespace
}  // namespace uvo_test
