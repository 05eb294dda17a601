// The main form's design texts show whole: every caption of a label, check box or radio button,
// and every item of a combo box's list, fits the control that shows it.
#include <gtest/gtest.h>

#include "testing/text_cut.h"
#include "uvo_fixture.h"

namespace uvo_test {
namespace {

TEST_F(UvoTest, EveryTextOfTheMainFormShowsWhole) {
  TForm1& form = Start();
  for (const QWidget* control : form.findChildren<QWidget*>()) {
    if (!control->objectName().isEmpty()) {
      EXPECT_EQ(suite::TextCut(*control).toStdString(), "") << control->objectName().toStdString();
    }
  }
}

}  // namespace
}  // namespace uvo_test
