/*
 * Follows a form through its life: creation, showing, closing, a modal run and the controls on it.
 * The counting form overrides the event methods and counts the calls, so each test can tell how
 * often an event ran. Modal runs are answered by a script set up beforehand, which works the form
 * through its own controls.
 */
#include "formkit/form.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include "formkit/error_boundary.h"
#include "testing/ui_test.h"

namespace {

// A form that counts its life-cycle events.
class TCountingForm : public formkit::Form {
 public:
  TCountingForm() {
    setObjectName("CountingForm");
    Button1 = formkit::MakeControl<QPushButton>(this, "Button1", "OK");
    CheckBox1 = formkit::MakeControl<formkit::CheckBox>(this, "CheckBox1", "Compensated");
    Label1 = formkit::MakeControl<formkit::Label>(this, "Label1", "<b>Right</b>");
    // The click only sets the modal result; the modal test reads it back through this button.
    formkit::Connect(Button1, &QPushButton::clicked, this, [this] { SetModalResult(IDOK); });
    CheckBox1->setOnClick([this] { ++checkClicks; });
  }

  QPushButton* Button1;
  formkit::CheckBox* CheckBox1;
  formkit::Label* Label1;
  int creates = 0, shows = 0, closes = 0, checkClicks = 0;
  formkit::CloseAction closeAction = formkit::CloseAction::Hide;

 protected:
  void OnCreate() override { ++creates; }
  void OnShow() override { ++shows; }
  // The action is passed by reference, and what is left in it decides what Close does.
  void OnClose(formkit::CloseAction& action) override {
    ++closes;
    action = closeAction;
  }
};

class FormTest : public suite::UiTest {};

TEST_F(FormTest, OnCreateRunsOnceThroughCreateForm) {
  // A virtual call from the base constructor would not reach the override, so the event has to run
  // once the whole form is constructed.
  auto form = formkit::CreateForm<TCountingForm>();
  EXPECT_EQ(form->creates, 1);
  EXPECT_EQ(form->shows, 0);
}

TEST_F(FormTest, OnShowRunsOnceAcrossMinimiseRestoreAndRepeatedShow) {
  TCountingForm form;
  form.Show();
  form.showMinimized();
  form.showNormal();
  form.Show();
  // The condition is never true, so this pumps events for the full 20 ms and lets late window
  // events arrive before the count is checked.
  suite::PumpUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.shows, 1);
}

TEST_F(FormTest, OnShowRunsAgainWhenTheProgramShowsAHiddenForm) {
  TCountingForm form;
  form.Show();
  form.Hide();
  form.Show();
  EXPECT_EQ(form.shows, 2);
}

TEST_F(FormTest, OnCloseDecidesWhetherTheFormCloses) {
  struct Case {
    formkit::CloseAction action;
    bool closed;
    bool visible;
  };
  // Only Hide lets Close succeed. A minimised form counts as not closed and, as Qt sees it, still
  // visible.
  const Case cases[] = {
      {formkit::CloseAction::Hide, true, false},
      {formkit::CloseAction::None, false, true},
      {formkit::CloseAction::Minimize, false, true},
  };
  for (const Case& c : cases) {
    TCountingForm form;
    form.Show();
    form.closeAction = c.action;
    EXPECT_EQ(form.Close(), c.closed);
    EXPECT_EQ(form.isVisible(), c.visible);
    // OnClose is asked once, even when it refuses.
    EXPECT_EQ(form.closes, 1);
  }
}

TEST_F(FormTest, ShowModalIsAnsweredByTheScriptThroughTheFormsControls) {
  TCountingForm form;
  // Registered before ShowModal, which would otherwise have no answer. The value returned here
  // becomes the result of ShowModal.
  dialogs.answerModal<TCountingForm>([](TCountingForm& shown) {
    EXPECT_TRUE(shown.isVisible());
    shown.Button1->click();
    return shown.ModalResult();
  });
  EXPECT_EQ(form.ShowModal(), IDOK);
  EXPECT_EQ(form.shows, 1);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(dialogs.shown()[0].formName, "CountingForm");
}

TEST_F(FormTest, ControlsAreFoundByDesignerName) {
  TCountingForm form;
  EXPECT_EQ(form.findControl<QPushButton>("Button1"), form.Button1);
  EXPECT_EQ(form.findControl<formkit::CheckBox>("CheckBox1"), form.CheckBox1);
  EXPECT_EQ(form.findControl<QPushButton>("CheckBox1"), nullptr);  // a check box is no push button
  EXPECT_EQ(form.findControl<QWidget>("Button9"), nullptr);
}

TEST_F(FormTest, CheckBoxClickHandlerRunsForEveryChangeOfState) {
  TCountingForm form;
  form.CheckBox1->setChecked(true);   // by the program
  form.CheckBox1->setChecked(true);   // no change: no click
  form.CheckBox1->click();            // by the user
  EXPECT_FALSE(form.CheckBox1->isChecked());
  // The first setChecked and the click each change the state, giving 2; the repeated setChecked
  // adds nothing.
  EXPECT_EQ(form.checkClicks, 2);
}

TEST_F(FormTest, LabelShowsMarkupAsPlainText) {
  TCountingForm form;
  // With Qt's automatic text format the tags would be taken as markup and vanish from view.
  EXPECT_EQ(form.Label1->textFormat(), Qt::PlainText);
  EXPECT_EQ(form.Label1->text(), "<b>Right</b>");
}

}  // namespace
