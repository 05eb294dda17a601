/*
 * Builds a form from a table of control entries and checks by name that the result matches the
 * table. The fixture builds the same sample into a new form for each test, so tests can change
 * texts and states freely. Name-based helpers, with the form as their root, then read and write
 * those controls. Faulty tables go to a separate widget, and menu captions are tried on a lone
 * action.
 */
#include "formkit/catalogue.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>

#include "formkit/control_access.h"
#include "formkit/memo.h"
#include "testing/ui_test.h"

namespace {

using formkit::ControlEntry;
using formkit::ControlKind;

// Each parent stands above the entries that name it, and an empty parent name means the form
// itself. RadioButton1 and RadioButton2 share GroupBox1 while RadioButton3 sits on the sheet; the
// exclusivity checks depend on that split.
const ControlEntry kSample[] = {
    {"PageControl1", ControlKind::PageControl, "", {0, 30, 400, 300}},
    {"TabSheet1", ControlKind::TabSheet, "PageControl1", {}, "Case History"},
    {"TabSheet2", ControlKind::TabSheet, "PageControl1", {}, "Tympangram"},
    {"Panel1", ControlKind::Panel, "", {0, 0, 400, 30}},
    {"SpeedButton1", ControlKind::SpeedButton, "Panel1", {2, 2, 25, 25}, "Open"},
    {"GroupBox1", ControlKind::GroupBox, "TabSheet1", {10, 10, 150, 80}, "Best Ear"},
    {"RadioButton1", ControlKind::RadioButton, "GroupBox1", {5, 20, 100, 17}, "Left Ear"},
    {"RadioButton2", ControlKind::RadioButton, "GroupBox1", {5, 40, 100, 17}, "Right Ear"},
    {"RadioButton3", ControlKind::RadioButton, "TabSheet1", {200, 10, 100, 17}, "Alone"},
    {"Edit1", ControlKind::Edit, "TabSheet1", {10, 100, 120, 21}, "name"},
    {"Label1", ControlKind::Label, "TabSheet2", {10, 10, 60, 13}, "<b>E.C.V</b>"},
    {"Memo1", ControlKind::Memo, "TabSheet2", {10, 30, 200, 80}},
    {"ComboBox1", ControlKind::ComboBox, "TabSheet1", {10, 130, 80, 21}, "COM1", false, true,
     "COM1\nCOM2"},
    {"CheckBox1", ControlKind::CheckBox, "TabSheet2", {10, 120, 60, 17}, "6cc", true},
    {"Button1", ControlKind::Button, "", {0, 340, 75, 25}, "Print", false, false},
    {"Image1", ControlKind::Image, "TabSheet2", {220, 10, 73, 41}},
    {"ProgressBar1", ControlKind::ProgressBar, "Panel1", {300, 5, 90, 16}},
};

class CatalogueTest : public ::testing::Test {
 protected:
  // Runs before the first fixture is constructed. The form member is a QWidget, and Qt needs its
  // application object before any widget.
  static void SetUpTestSuite() { suite::TestApplication(); }
  CatalogueTest() { formkit::BuildControls(form, kSample); }
  QWidget form;
};

TEST_F(CatalogueTest, EveryEntryBecomesAControlOfItsKindOnItsParent) {
  for (const auto& entry : kSample) {
    SCOPED_TRACE(std::string(entry.name));
    auto* control = form.findChild<QWidget*>(QString::fromUtf8(entry.name.data(), entry.name.size()));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(formkit::IsKind(*control, entry.kind));
    // A QTabWidget moves its pages into an inner stack and sizes and shows them itself, so
    // geometry, visibility and parent would not match the table.
    if (entry.kind == ControlKind::TabSheet) continue;
    EXPECT_EQ(control->geometry(), entry.geometry);
    // The form is not shown, so isVisible() would be false for every control; isHidden() still
    // tells a control's own state.
    EXPECT_EQ(!control->isHidden(), entry.visible);
    const QWidget* parent = entry.parent.empty() ? &form : form.findChild<QWidget*>(QString::fromUtf8(entry.parent.data(), entry.parent.size()));
    EXPECT_EQ(control->parentWidget(), parent);
  }
  auto* pages = form.findChild<QTabWidget*>("PageControl1");
  ASSERT_EQ(pages->count(), 2);
  EXPECT_EQ(pages->tabText(1), QStringLiteral("Tympangram"));
  EXPECT_FALSE(formkit::IsKind(*form.findChild<QWidget*>("Label1"), ControlKind::Edit));
}

TEST_F(CatalogueTest, TextAndCheckedStateByNameAcrossKinds) {
  const std::pair<const char*, QString> texts[] = {
      {"Edit1", QString(40000, QChar(u'e'))},  // past Qt's usual line-edit limit
      {"Label1", QStringLiteral("<i>kept as markup</i>")},
      {"ComboBox1", QStringLiteral("not in the list")},
      {"Memo1", QStringLiteral("one\r\ntwo")},
      {"CheckBox1", QStringLiteral("3cc")},
      {"GroupBox1", QStringLiteral("Worst Ear")},
      {"Button1", QStringLiteral("&Go")},
  };
  for (const auto& [name, text] : texts) {
    formkit::SetControlText(form, name, text);
    EXPECT_EQ(formkit::ControlText(form, name), text) << name;
  }
  EXPECT_EQ(formkit::ControlText(form, "ComboBox1"), QStringLiteral("not in the list"));
  // The unlisted text was taken without becoming an item: the list still holds COM1 and COM2 from
  // the table.
  EXPECT_EQ(form.findChild<QComboBox*>("ComboBox1")->count(), 2);

  EXPECT_TRUE(formkit::ControlChecked(form, "CheckBox1"));
  // Qt makes radio buttons with the same parent exclude each other, so checking 2 clears 1 but
  // leaves 3, whose parent is the tab sheet.
  formkit::SetControlChecked(form, "RadioButton1", true);
  formkit::SetControlChecked(form, "RadioButton3", true);
  formkit::SetControlChecked(form, "RadioButton2", true);  // same group as 1, not as 3
  EXPECT_FALSE(formkit::ControlChecked(form, "RadioButton1"));
  EXPECT_TRUE(formkit::ControlChecked(form, "RadioButton2"));
  EXPECT_TRUE(formkit::ControlChecked(form, "RadioButton3"));

  EXPECT_THROW(formkit::ControlText(form, "Edit99"), std::logic_error);
  // Edit1 exists but has no checked state, so a wrong kind throws just as an unknown name does.
  EXPECT_THROW(formkit::ControlChecked(form, "Edit1"), std::logic_error);
}

TEST_F(CatalogueTest, BadTablesAreRefused) {
  // A separate, empty widget, because the fixture's form already holds an Edit1 that could cause a
  // refusal of its own.
  QWidget other;
  const ControlEntry twice[] = {{"Edit1", ControlKind::Edit, "", {}}, {"Edit1", ControlKind::Label, "", {}}};
  const ControlEntry orphan[] = {{"Edit1", ControlKind::Edit, "TabSheet9", {}}};
  const ControlEntry pageWithoutControl[] = {{"TabSheet1", ControlKind::TabSheet, "", {}}};
  EXPECT_THROW(formkit::BuildControls(other, twice), std::logic_error);
  EXPECT_THROW(formkit::BuildControls(other, orphan), std::logic_error);
  EXPECT_THROW(formkit::BuildControls(other, pageWithoutControl), std::logic_error);
}

TEST_F(CatalogueTest, MenuCaptionsShowAsTheyStand) {
  QAction item;
  // Qt reads a single & as a mnemonic mark and shows menu text after a tab in the shortcut column,
  // so the action's own text must differ from such captions while MenuCaption still gives back the
  // original.
  for (const QString& caption : {QStringLiteral("/home/a&b/x.uvo"), QStringLiteral("tab\there"), QStringLiteral("[*]")}) {
    formkit::SetMenuCaption(item, caption);
    EXPECT_EQ(formkit::MenuCaption(item), caption);
    EXPECT_FALSE(item.text().contains(QChar(u'\t')));
    EXPECT_EQ(item.text().count(QStringLiteral("&&")), caption.count(QChar(u'&')));
  }
}

}  // namespace

namespace {

TEST_F(CatalogueTest, ControlsAndMenuItemsAreEnabledByNameMissingOnesPassedOver) {
  auto* item = new QAction(&form);
  item->setObjectName("Delete2");
  // The result counts the names found: three of the four, with NotYetBuilt skipped without an
  // error.
  EXPECT_EQ(formkit::SetControlsEnabled(form, {"Panel1", "Button1", "Delete2", "NotYetBuilt"}, false), 3);
  EXPECT_FALSE(form.findChild<QWidget*>("Panel1")->isEnabled());
  EXPECT_FALSE(form.findChild<QWidget*>("SpeedButton1")->isEnabled());  // inside Panel1
  EXPECT_FALSE(form.findChild<QWidget*>("Button1")->isEnabled());
  EXPECT_FALSE(item->isEnabled());
  formkit::SetControlsEnabled(form, {"Panel1", "Button1", "Delete2"}, true);
  EXPECT_TRUE(form.findChild<QWidget*>("SpeedButton1")->isEnabled());
  EXPECT_TRUE(item->isEnabled());
}

}  // namespace
