/*
 * Checks that exceptions end in a message box and do not escape into Qt's event handling or out of
 * the program's main body. Handlers connected through the guarded Connect report an error and
 * leave later signals working. RunProgram passes on the body's exit code, or shows the error and
 * returns 1.
 */
#include "formkit/error_boundary.h"

#include <QGuiApplication>
#include <QPushButton>
#include <gtest/gtest.h>
#include <stdexcept>

#include "testing/ui_test.h"

namespace {

class ErrorBoundaryTest : public suite::UiTest {
 protected:
  // The display name is what the error box is expected to carry as its caption.
  ErrorBoundaryTest() { QGuiApplication::setApplicationDisplayName("Uvo"); }
};

TEST_F(ErrorBoundaryTest, ErrorInAHandlerIsShownAndTheNextEventStillRuns) {
  QWidget window;
  auto* button = new QPushButton(&window);
  int clicks = 0;
  formkit::Connect(button, &QPushButton::clicked, &window, [&] {
    if (++clicks == 1) throw std::runtime_error("'' is not a valid integer value");
  });
  // The answer is set before the click because the box opens inside click().
  dialogs.answerMessage(IDOK);

  button->click();
  button->click();

  EXPECT_EQ(clicks, 2);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "'' is not a valid integer value");
  EXPECT_EQ(dialogs.shown()[0].caption, "Uvo");
  EXPECT_EQ(dialogs.shown()[0].icon, ui::Icon::Error);
}

TEST_F(ErrorBoundaryTest, GuardedHandlerGetsTheSignalArgumentsItTakes) {
  QWidget window;
  auto* button = new QPushButton(&window);
  // Without this a click would not emit toggled.
  button->setCheckable(true);
  std::vector<bool> seen;
  int bare = 0;
  // One handler takes the signal's bool and the next takes nothing; both connect to the same
  // signal.
  formkit::Connect(button, &QPushButton::toggled, &window, [&](bool on) { seen.push_back(on); });
  formkit::Connect(button, &QPushButton::toggled, &window, [&] { ++bare; });
  button->click();
  button->click();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_EQ(bare, 2);
}

TEST_F(ErrorBoundaryTest, StartUpErrorIsShownAndEndsTheProgram) {
  struct Case {
    std::function<int()> body;
    int exitCode;
    const char* shownText;  // nullptr: nothing shown
  };
  const Case cases[] = {
      {[] { return 0; }, 0, nullptr},
      {[] { return 3; }, 3, nullptr},
      {[]() -> int { throw std::runtime_error("Cannot open file \"uvoset.ini\"."); }, 1,
       "Cannot open file \"uvoset.ini\"."},
      {[]() -> int { throw 42; }, 1, "Unknown error."},
  };
  for (const Case& c : cases) {
    // A new script for each case, so shown() counts only that case's boxes.
    ui::DialogScript script;
    if (c.shownText) script.answerMessage(IDOK);
    EXPECT_EQ(formkit::RunProgram(c.body), c.exitCode);
    ASSERT_EQ(script.shown().size(), c.shownText ? 1u : 0u);
    if (c.shownText) {
      EXPECT_EQ(script.shown()[0].text, c.shownText);
    }
  }
}

}  // namespace
