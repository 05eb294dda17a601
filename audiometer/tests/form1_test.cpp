// TForm1's controls: the catalogue built as designed, the kinds the record and the charts rely on.
// (Fill Chart, its end state and the name and number of the download's run: charts/tests.)
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "formkit/control_access.h"
#include "formkit/memo.h"
#include "unit1_controls.h"
#include "uvo_fixture.h"

namespace uvo_test {
namespace {

using formkit::ControlKind;

// The prefix and the number are simply joined, so Name("Edit", 7) gives "Edit7".
std::string Name(const char* prefix, int n) { return prefix + std::to_string(n); }

TEST_F(UvoTest, EveryCatalogueEntryIsBuiltAsDesigned) {
  TForm1& form = Start();
  // The check runs from the catalogue to the form, so a control on the form that has no entry
  // would not be noticed here.
  for (const auto& entry : uvo::Form1Controls()) {
    const auto* control = form.findChild<QWidget*>(QString::fromUtf8(entry.name.data(), entry.name.size()));
    ASSERT_NE(control, nullptr) << entry.name;
    EXPECT_TRUE(formkit::IsKind(*control, entry.kind)) << entry.name;
  }
}

TEST_F(UvoTest, ControlsOfTheRecordAndTheChartsHaveTheirKinds) {
  TForm1& form = Start();
  // A failing ASSERT leaves only this lambda. The null pointer is not used, and the controls after
  // it are still checked.
  const auto expectKind = [&](const std::string& name, ControlKind kind) {
    const auto* control = form.findChild<QWidget*>(QString::fromStdString(name));
    ASSERT_NE(control, nullptr) << name;
    EXPECT_TRUE(formkit::IsKind(*control, kind)) << name;
  };
  for (int n = 1; n <= 132; ++n) {
    // These four numbers are gaps in the series, and a control that took one of the names would
    // fail the test.
    if (n == 88 || n == 93 || n == 97 || n == 102) {
      EXPECT_FALSE(formkit::HasControl(form, Name("Edit", n))) << n;
    } else {
      // The name does not tell the kind: Edit76 to Edit103 are labels, while Edit75 and Edit104
      // are entry fields.
      expectKind(Name("Edit", n), n >= 76 && n <= 103 ? ControlKind::Label : ControlKind::Edit);
    }
  }
  for (int n = 1; n <= 31; ++n) expectKind(Name("ComboBox", n), ControlKind::ComboBox);  // all editable
  for (int n = 1; n <= 6; ++n) {
    expectKind(Name("Memo", n), ControlKind::Memo);
    EXPECT_EQ(form.findControl<formkit::Memo>(Name("Memo", n))->MaxLength(), 2500);
  }
  for (int n = 1; n <= 48; ++n) expectKind(Name("Image", n), ControlKind::Image);
  for (int n = 1; n <= 22; ++n) expectKind(Name("CheckBox", n), ControlKind::CheckBox);
  expectKind("Button4", ControlKind::Button);
  expectKind("Label148", ControlKind::Label);
  expectKind("Label151", ControlKind::Label);

  const std::pair<const char*, std::vector<int>> groups[] = {
      {"GroupBox3", {1, 2, 3, 4}}, {"GroupBox4", {5, 6, 7, 8, 9, 10}}, {"GroupBox5", {11, 12, 13, 14}}};
  // Qt makes radio buttons with the same parent exclude each other, so the parent decides which
  // buttons form one choice. None of them is checked at the start.
  for (const auto& [group, buttons] : groups) {
    for (int n : buttons) {
      auto* button = form.findControl<QRadioButton>(Name("RadioButton", n));
      ASSERT_NE(button, nullptr) << n;
      EXPECT_EQ(button->parentWidget()->objectName(), group) << n;
      EXPECT_FALSE(button->isChecked()) << n;
    }
  }
  EXPECT_EQ(form.findControl<QRadioButton>("RadioButton15")->parentWidget()->objectName(), "GroupBox36");
  // These four boxes start checked, unlike the radio buttons above.
  for (int n : {19, 20, 21, 22}) EXPECT_TRUE(formkit::ControlChecked(form, Name("CheckBox", n))) << n;
  for (int n = 4; n <= 7; ++n) EXPECT_FALSE(formkit::HasControl(form, Name("SpeedButton", n))) << n;

  QStringList ports;
  for (int n = 1; n <= 8; ++n) ports << QStringLiteral("COM%1").arg(n);
  QStringList items;
  for (int i = 0; i < form.ComboBox31->count(); ++i) items << form.ComboBox31->itemText(i);
  // Comparing the whole lists checks the number of ports and their order as well as the names.
  EXPECT_EQ(items, ports);
  EXPECT_EQ(form.ComboBox31->currentText(), "COM1");
  for (QProgressBar* bar : {form.ProgressBar1, form.ProgressBar2}) {
    EXPECT_EQ(bar->minimum(), 0);
    // The maximum is the length of a dump in bytes, so a bar's value can be the count of bytes
    // received.
    EXPECT_EQ(bar->maximum(), 16277);
  }
  EXPECT_FALSE(form.ProgressBar1->isHidden());
  // isHidden tells whether the bar itself was hidden, whatever the state of its parents.
  EXPECT_TRUE(form.ProgressBar2->isHidden());
}

}  // namespace
}  // namespace uvo_test
