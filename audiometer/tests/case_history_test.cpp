// The Case History page: its groups, fields and captions, the fixed lists, the start state, and what
// of it the patient file keeps.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "formkit/catalogue.h"
#include "formkit/control_access.h"
#include "formkit/image.h"
#include "uvo_fixture.h"

namespace uvo_test {
namespace {

using formkit::ControlKind;

// One row of the page's expected layout. A null caption turns off the caption check for that row,
// while kind and parent are checked for every row. The order of the rows in kFields matters too,
// because each control is compared with the one before it.
struct Field {
  const char* name;
  ControlKind kind;
  const char* caption;  // the caption label beside it, or the control's own caption
  const char* parent;
};

// Every field of the page, group by group, in reading order (top to bottom, left to right).
const Field kFields[] = {
    {"Edit2", ControlKind::Edit, "Name :", "GroupBox1"},
    {"Edit3", ControlKind::Edit, "Family :", "GroupBox1"},
    {"Edit4", ControlKind::Edit, "Age :", "GroupBox1"},
    {"ComboBox1", ControlKind::ComboBox, "Sex :", "GroupBox1"},
    {"Edit5", ControlKind::Edit, "Job :", "GroupBox1"},
    {"Edit6", ControlKind::Edit, "Tel :", "GroupBox1"},
    {"Edit7", ControlKind::Edit, "Address :", "GroupBox1"},
    {"Edit8", ControlKind::Edit, "Hearing Main Problem", "GroupBox2"},
    {"Edit9", ControlKind::Edit, "Pain Start Date", "GroupBox2"},
    {"GroupBox3", ControlKind::GroupBox, "Variation in hearing", "GroupBox2"},
    {"GroupBox4", ControlKind::GroupBox, "Problem of hearing", "GroupBox2"},
    {"GroupBox5", ControlKind::GroupBox, "Best Ear", "GroupBox2"},
    {"Edit10", ControlKind::Edit, "Date", "TabSheet1"},
    {"Edit11", ControlKind::Edit, "Number", "TabSheet1"},
    {"Edit12", ControlKind::Edit, "Audiologist", "TabSheet1"},
    {"Edit13", ControlKind::Edit, "Refered By", "TabSheet1"},
    {"ComboBox2", ControlKind::ComboBox, "Problem", "GroupBox6"},
    {"Edit14", ControlKind::Edit, "Name", "GroupBox6"},
    {"Edit15", ControlKind::Edit, "Relation", "GroupBox6"},
    {"Edit16", ControlKind::Edit, "Cause", "GroupBox6"},
    {"CheckBox1", ControlKind::CheckBox, "Miscarriage", "GroupBox7"},
    {"Edit17", ControlKind::Edit, "Pregnancy Lenght", "GroupBox7"},
    {"ComboBox3", ControlKind::ComboBox, "Type of delivery", "GroupBox7"},
    {"Edit18", ControlKind::Edit, "Birth weight", "GroupBox7"},
    {"ComboBox4", ControlKind::ComboBox, "Unusual illnesses during this pregnancy", "GroupBox7"},
    {"ComboBox5", ControlKind::ComboBox, "Health problems during first weeks of life", "GroupBox7"},
    {"ComboBox6", ControlKind::ComboBox, "Illnesses", "GroupBox8"},
    {"Edit19", ControlKind::Edit, nullptr, "GroupBox9"},
    {"ComboBox31", ControlKind::ComboBox, nullptr, "TabSheet1"},
    {"ProgressBar1", ControlKind::ProgressBar, nullptr, "TabSheet1"},
    {"Button4", ControlKind::Button, "Download Test Result", "TabSheet1"},
};

// The caption label of `control`: the nearest label of the same parent on its row, to its left.
const QLabel* CaptionLabel(const QWidget& control) {
  // Only direct children of the control's parent are looked at, because a widget's geometry is
  // relative to its own parent and labels inside a nested group would be measured from another
  // origin. The result is null when no label qualifies; the field test then falls back on the
  // control's own caption.
  const QLabel* nearest = nullptr;
  for (const auto* label : control.parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    const QRect l = label->geometry();
    const QRect c = control.geometry();
    // A label counts when the two vertical centres are at most 6 pixels apart and the label ends
    // before the control begins. Of several, the one reaching furthest right wins: with labels
    // ending at x = 60 and x = 110 beside a control starting at 120, the second is taken.
    if (std::abs(l.center().y() - c.center().y()) <= 6 && l.right() < c.left() &&
        (!nearest || l.right() > nearest->geometry().right())) {
      nearest = label;
    }
  }
  return nearest;
}

// QAbstractButton takes in push buttons, check boxes and radio buttons alike. Edits, combo boxes
// and progress bars give an empty text, so a caption for them has to come from a label.
QString OwnCaption(const QWidget& control) {
  if (const auto* group = qobject_cast<const QGroupBox*>(&control)) return group->title();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
  return {};
}

TEST_F(UvoTest, CaseHistoryFieldsStandInTheirGroupsWithTheirCaptions) {
  TForm1& form = Start();
  const QWidget* previous = nullptr;
  for (const Field& field : kFields) {
    SCOPED_TRACE(field.name);
    const auto* control = form.findControl<QWidget>(field.name);
    // This ends the test on a missing control, since the lines after it dereference the pointer.
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(formkit::IsKind(*control, field.kind));
    EXPECT_EQ(control->parentWidget()->objectName(), field.parent);
    if (field.caption) {
      const QLabel* label = CaptionLabel(*control);
      // A label beside the control goes first, and the control's own caption counts only without
      // one. The next line rules out having both, so CheckBox1, which carries its own text, must
      // have no label to its left on the same row.
      EXPECT_EQ(label ? label->text() : OwnCaption(*control), field.caption);
      EXPECT_TRUE(label == nullptr || OwnCaption(*control).isEmpty());
    }
    // Positions can be compared only under the same parent, so the first control of each group is
    // not measured against the last one of the group before. Tops within 5 pixels make one row:
    // tops of 100 and 104 ask the second control to start past the first one's right edge, while
    // 100 and 106 ask only that it stands lower.
    if (previous && previous->parentWidget() == control->parentWidget()) {
      const QRect a = previous->geometry();
      const QRect b = control->geometry();
      const bool sameRow = std::abs(a.top() - b.top()) <= 5;
      EXPECT_TRUE(sameRow ? b.left() > a.right() : b.top() > a.top()) << "after " << previous->objectName().toStdString();
    }
    previous = control;
  }

  const struct {
    const char* name;
    const char* title;
    QRect geometry;
  } groups[] = {
      {"GroupBox1", "Personal", {27, 69, 185, 201}},
      {"GroupBox2", "History of the Hearing", {227, 69, 449, 201}},
      {"GroupBox6", "Family History", {683, 181, 161, 145}},
      {"GroupBox7", "Pregnancy and Birth History", {27, 277, 449, 129}},
      {"GroupBox8", "History of illnesses", {483, 277, 193, 49}},
      {"GroupBox9", "More comment", {483, 333, 361, 73}},
  };
  // The rectangles are x, y, width and height relative to TabSheet1, which is why the parent is
  // checked along with them: under another parent the same numbers would mean another place.
  for (const auto& g : groups) {
    const auto* group = form.findControl<QGroupBox>(g.name);
    EXPECT_EQ(group->parentWidget()->objectName(), "TabSheet1") << g.name;
    EXPECT_EQ(group->title(), g.title) << g.name;
    EXPECT_EQ(group->geometry(), g.geometry) << g.name;
  }
  for (const char* edit : {"Edit10", "Edit11", "Edit12", "Edit13"}) {
    EXPECT_EQ(CaptionLabel(*form.findControl<QWidget>(edit))->x(), 689) << edit;
  }
  // The edit is 16 pixels narrower than GroupBox9, which is 361 wide.
  EXPECT_EQ(form.findControl<QWidget>("Edit19")->width(), 345);
  // These controls stand below the groups: GroupBox7 ends at 277 + 129 = 406 and GroupBox9 at 333
  // + 73 = 406, so a top of 416 or more leaves a gap of at least ten pixels.
  for (const char* device : {"ComboBox31", "ProgressBar1", "Button4"}) {
    EXPECT_EQ(form.findControl<QWidget>(device)->x(), 712) << device;
    EXPECT_GE(form.findControl<QWidget>(device)->y(), 416) << device;
  }

  auto* page = form.findControl<QWidget>("TabSheet1");
  const auto* title = form.findControl<QLabel>("Label45");
  EXPECT_EQ(title->parentWidget(), page);
  EXPECT_EQ(title->text(), "Case History");
  EXPECT_EQ(title->font().family(), "DejaVu Sans");
  EXPECT_EQ(title->font().pointSize(), 12);
  EXPECT_TRUE(title->font().bold());
  EXPECT_TRUE(title->font().italic());
  EXPECT_LE(title->y(), 20);
  // QRect::center gives whole pixels, so the two centres may differ by one through rounding alone.
  EXPECT_LE(std::abs(title->geometry().center().x() - page->rect().center().x()), 1);
  EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);
  // A label narrower than its text would cut the title off; the width is measured in the label's
  // own font.
  EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
}

TEST_F(UvoTest, CaseHistoryListsHoldTheirItemsAsSpelled) {
  TForm1& form = Start();
  const struct {
    const char* combo;
    QStringList items;
  } lists[] = {
      {"ComboBox1", {"Male", "Female"}},
      {"ComboBox2", {"none", "Hearing loss", "Speech", "Learning"}},
      {"ComboBox3", {"none", "Vertex", "Cesarean", "Emergency", "Breech", "Dry", "Other"}},
      {"ComboBox4",
       {"none", "Excessive", "Bleeding", "Swelling", "High blood perssure", "High fever", "Convulsions",
        "Excessive weight gain or loss", "Toxemia", "Th - negative blood", "Mediacation", "Virus infection",
        "German measles", "Diabetes", "Heart condition", "Asthma", "Thyroid condition", "Kindey disease", "X - rays",
        "Accidents", "Surgery", "Alcohol", "Nicotine", "Hallucinogens", "*Birth control pills"}},
      {"ComboBox5",
       {"none", "Jaundiced at birth", "Jaundiced after 2-3 days of life", "Difficulty with breathing", "Convulsions",
        "Feeding difficulty", "Cry(strong,weak,high)", "Oxygen", "Intravenous fluds", "Medication",
        "Incubator or Isolette", "Transfusion", "Tube fed", "Hemorrhage", "Infection"}},
      {"ComboBox6",
       {"none", "Chicken pox", "Pneumonia", "Influenza", "Croup", "Meningitis", "Tonsillitis", "Measles",
        "Chronic cold", "Mumps", "Asthma", "Allergies", "Epilepsy", "Encephalitis", "Other"}},
  };
  // The comparison is exact in spelling, order and number of items, so an entry such as "Kindey
  // disease" must read the same here and in the form.
  for (const auto& list : lists) {
    const auto* combo = form.findControl<QComboBox>(list.combo);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, list.items) << list.combo;
    EXPECT_EQ(combo->currentText(), "") << list.combo;  // every list starts empty
  }
}

TEST_F(UvoTest, CaseHistoryStartsWithNothingChosenAndTheReportControlsHidden) {
  TForm1& form = Start();
  for (int n = 1; n <= 14; ++n) {
    EXPECT_FALSE(formkit::ControlChecked(form, "RadioButton" + std::to_string(n))) << n;
  }
  EXPECT_FALSE(formkit::ControlChecked(form, "CheckBox1"));
  EXPECT_EQ(form.ComboBox31->currentText(), "COM1");
  // isHidden tells whether the control itself was hidden, whichever tab is in front. isVisible
  // would also be false for a shown control on a page that is not the current one.
  EXPECT_FALSE(form.ComboBox31->isHidden());

  const auto* logo = form.findControl<formkit::Image>("Image1");
  EXPECT_TRUE(logo->isHidden());
  EXPECT_EQ(logo->size(), QSize(73, 41));
  EXPECT_TRUE(logo->stretch());
  const std::pair<const char*, const char*> hidden[] = {
      {"Label148", "Please Enter Name"}, {"Label151", "Please Enter Name"}, {"Button1", "Form1 Print"},
      {"Button2", "Form2 Print"},        {"Button3", "Form3 Print"},        {"Button6", "Form4 Print"}};
  for (const auto& [name, caption] : hidden) {
    const auto* control = form.findControl<QWidget>(name);
    EXPECT_EQ(control->parentWidget()->objectName(), "TabSheet1") << name;
    EXPECT_TRUE(control->isHidden()) << name;
    EXPECT_EQ(formkit::ControlText(form, name), caption) << name;
  }
}

TEST_F(UvoTest, TypedListTextIsStoredAndRestoredAndTheListKeepsItsItems) {
  TForm1& form = Start();
  auto* illnesses = form.findControl<QComboBox>("ComboBox6");
  const int items = illnesses->count();
  illnesses->lineEdit()->clear();
  QTest::keyClicks(illnesses->lineEdit(), "Measles, then Mumps");
  // By default an editable QComboBox adds typed text to its list on Return. The unchanged count
  // shows that this list does not grow, neither here nor after the text has been through a file.
  QTest::keyClick(illnesses->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(illnesses->currentText(), "Measles, then Mumps");
  EXPECT_EQ(illnesses->count(), items);

  const fs::path file = Work("typed.uvo");
  dialogs.answerSave(file.string());
  form.Save1Click();
  // New1Click empties the text first, so what appears after Open1Click comes from the file.
  form.New1Click();
  EXPECT_EQ(illnesses->currentText(), "");
  dialogs.answerOpen(file.string());
  form.Open1Click();
  EXPECT_EQ(illnesses->currentText(), "Measles, then Mumps");
  EXPECT_EQ(illnesses->count(), items);
}

TEST_F(UvoTest, RadioButtonsExcludeWithinTheirGroupOnly) {
  TForm1& form = Start();
  form.PageControl1->setCurrentWidget(form.findControl<QWidget>("TabSheet1"));
  const auto click = [&](int n) {
    auto* button = form.findControl<QRadioButton>("RadioButton" + std::to_string(n));
    // A radio button reacts only over its indicator and text, so a click at the centre of a wide
    // button, which is the default position, could miss.
    QTest::mouseClick(button, Qt::LeftButton, {}, {8, button->height() / 2});  // on the indicator
  };
  // RadioButton3 takes the check from 2 and RadioButton10 takes it from 6, while 13 has no rival
  // among the later clicks. That leaves 3, 10 and 13 checked.
  for (int n : {2, 6, 13, 3, 10}) click(n);
  for (int n = 1; n <= 14; ++n) {
    EXPECT_EQ(formkit::ControlChecked(form, "RadioButton" + std::to_string(n)), n == 3 || n == 10 || n == 13) << n;
  }
}

TEST_F(UvoTest, NoneGoesOnTheNextMoveOverThePageButASaveBeforeKeepsIt) {
  TForm1& form = Start();
  // The mouse moves below need a window that is on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* page = form.findControl<QWidget>("TabSheet1");
  form.PageControl1->setCurrentWidget(page);
  auto* delivery = form.findControl<QComboBox>("ComboBox3");
  delivery->setCurrentIndex(delivery->findText("none"));
  ASSERT_EQ(delivery->currentText(), "none");

  const fs::path file = Work("none.uvo");
  dialogs.answerSave(file.string());
  form.Save1Click();
  QTest::mouseMove(delivery);  // from over the box (a move to where the mouse already is is no move)
  EXPECT_EQ(delivery->currentText(), "none");
  // The point lies near the bottom left corner of the page. Its x of 5 is left of the groups,
  // which start at x = 27, so the move reaches the page itself and not a control on it.
  QTest::mouseMove(page, {5, page->height() - 5});
  EXPECT_EQ(delivery->currentText(), "");
  // A separate workbook reads the file, so the check does not depend on the form, whose list is
  // empty by now. Row 2, column 3 is the cell of ComboBox3.
  TF1Book saved;
  short type = 0;
  saved.ReadWorkbook(Q(file), type);
  EXPECT_EQ(saved.GetCellText(2, 3), "none");
}

TEST_F(UvoTest, MiscarriageAndPortAreNoPartOfThePatientFile) {
  TForm1& form = Start();
  const fs::path file = Work("plain.uvo");
  formkit::SetControlText(form, "Edit2", QStringLiteral("Plain"));
  dialogs.answerSave(file.string());
  form.Save1Click();

  // Both controls are changed only after the save. If the file held either of them, opening it
  // would bring back the earlier state.
  formkit::SetControlChecked(form, "CheckBox1", true);
  // The index counts from zero, so 4 selects COM5.
  form.ComboBox31->setCurrentIndex(4);
  dialogs.answerOpen(file.string());
  form.Open1Click();
  EXPECT_EQ(formkit::ControlText(form, "Edit2"), "Plain");
  EXPECT_TRUE(formkit::ControlChecked(form, "CheckBox1"));
  EXPECT_EQ(form.ComboBox31->currentText(), "COM5");
}

TEST_F(UvoTest, TableToFormSetsListTextsAsTheyStandAndOnlyOneChecksARadio) {
  TForm1& form = Start();
  for (int list = 1; list <= 6; ++list) {
    const QString combo = QStringLiteral("ComboBox%1").arg(list);
    // The empty text comes second on purpose: an empty cell must clear what the cell before it put
    // into the list.
    for (const QString& text : {QStringLiteral("not in the list %1").arg(list), QString()}) {
      form.F1Book1.SetCellText(2, list, text);
      form.SpeedButton4Click();
      EXPECT_EQ(formkit::ControlText(form, combo.toStdString()), text) << list;
    }
  }
  // RadioButton2 is checked on the form only, not in its cell. It stays checked because a cell
  // with anything but an exact "1" leaves the buttons alone. The texts " 1" and "01" show that the
  // cell is neither trimmed nor read as a number.
  formkit::SetControlChecked(form, "RadioButton2", true);
  for (const char* cell : {"2", "true", " 1", "1 ", "01"}) {
    form.F1Book1.SetCellText(2, 34, QString::fromUtf8(cell));  // RadioButton1
    form.SpeedButton4Click();
    EXPECT_TRUE(formkit::ControlChecked(form, "RadioButton2")) << cell;
    EXPECT_FALSE(formkit::ControlChecked(form, "RadioButton1")) << cell;
  }
}

}  // namespace
}  // namespace uvo_test
