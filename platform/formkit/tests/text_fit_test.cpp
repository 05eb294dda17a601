/*
 * Checks how texts too long for their controls are made to fit. Each case builds one control and
 * its neighbours from catalogue entries, runs FitTexts over the parent and looks at what changed.
 * Depending on the free room, the control grows wider, takes a smaller font, wraps its text or
 * stays as designed. Its top left corner stays put and it must not run into a neighbour.
 */
#include "formkit/text_fit.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "formkit/catalogue.h"
#include "testing/text_cut.h"
#include "testing/ui_test.h"

namespace {

using formkit::ControlKind;

class TextFitTest : public ::testing::Test {
 protected:
  TextFitTest() {
    // A fixed font and pixel size, because whether a text fits depends on its measured width.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    client.setFont(font);
    client.resize(400, 200);
  }
  // Declared before client, since members are made in this order and a QWidget needs the
  // application to exist.
  QApplication& application = suite::TestApplication();
  QWidget client;
};

// Each case: the control "Fitted" beside the neighbours that hem it in.
TEST_F(TextFitTest, TextsShowWholeWithoutMovingAnyControl) {
  const struct {
    const char* what;
    formkit::ControlEntry fitted;
    std::vector<QRect> neighbours;
    // What is expected after fitting: a smaller font, a wrapped label, a text that shows whole.
    bool shrinks, wraps, fits;
  } cases[] = {
      {"room on the right: wider", {"Fitted", ControlKind::Label, "", {10, 10, 40, 13}, "Caption with room"}, {{300, 10, 50, 21}}, false, false, true},
      {"no room: smaller font", {"Fitted", ControlKind::ComboBox, "", {10, 10, 135, 21}, "", false, true, "no\nan item a bit too long"}, {{147, 10, 50, 21}}, true, false, true},
      {"room below: wrapped", {"Fitted", ControlKind::Label, "", {10, 10, 70, 13}, "Two lines of caption"}, {{82, 10, 50, 21}, {10, 50, 50, 21}}, false, true, true},
      {"no room at all: as designed", {"Fitted", ControlKind::Label, "", {10, 10, 20, 13}, "Far too long a caption"}, {{32, 10, 50, 21}, {10, 25, 50, 21}}, false, false, false},
  };
  for (const auto& c : cases) {
    QWidget parent(&client);
    parent.setGeometry(client.rect());
    std::vector<formkit::ControlEntry> entries{c.fitted};
    for (const QRect& rect : c.neighbours) entries.push_back({"", ControlKind::Panel, "", rect});
    // Entry 0 keeps the name "Fitted"; the first neighbour becomes "Right" and a second one
    // "Below", so they can be found again.
    for (std::size_t i = 1; i < entries.size(); ++i) entries[i].name = i == 1 ? "Right" : "Below";
    formkit::BuildControls(parent, entries);
    auto* control = parent.findChild<QWidget*>(QStringLiteral("Fitted"));
    // Taken before FitTexts runs, as the measure for what may change.
    const QRect design = control->geometry();

    formkit::FitTexts(parent);

    SCOPED_TRACE(c.what);
    EXPECT_EQ(control->pos(), design.topLeft());
    EXPECT_EQ(control->fontInfo().pixelSize() < 11, c.shrinks);
    EXPECT_GE(control->fontInfo().pixelSize(), formkit::kSmallestFittedPixelSize);
    // Null for the combo box, which then counts as not wrapped.
    const auto* label = qobject_cast<QLabel*>(control);
    EXPECT_EQ(label && label->wordWrap(), c.wraps);
    EXPECT_EQ(suite::TextCut(*control).isEmpty(), c.fits) << suite::TextCut(*control).toStdString();
    for (const QWidget* neighbour : {parent.findChild<QWidget*>("Right"), parent.findChild<QWidget*>("Below")}) {
      // Cases with a single neighbour have no "Below", and the search gives null.
      if (neighbour) {
        EXPECT_FALSE(control->geometry().intersects(neighbour->geometry()));
      }
    }
    if (!c.fits) {
      // If no way of fitting works, the control keeps its designed size and is not left half
      // adjusted.
      EXPECT_EQ(control->geometry(), design);
    }
  }
}

}  // namespace
