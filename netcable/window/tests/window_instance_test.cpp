// One Norvalis per machine: a later start on the same machine hands over to the running one and
// ends before it makes anything; a start on another machine of the same host runs.
#include <gtest/gtest.h>

#include "formkit/form.h"
#include "window_fixture.h"

namespace norvalis {
namespace {

using testing::WindowTest;

TEST_F(WindowTest, ASecondStartOnTheSameMachineShowsTheNoticeAndEndsBeforeAnyThread) {
  Open();
  int activations = 0;
  window().OnActivated = [&] { ++activations; };
  for (const bool minimised : {true, false}) {
    if (minimised) window().showMinimized();
    formkit::ProcessWaitingMessages();
    dialogs.answerMessage(IDOK);
    auto second = formkit::CreateForm<TMainForm>();
    EXPECT_TRUE(second->Halted());
    EXPECT_EQ(second->engine(), nullptr);
    const ui::ShownDialog& shown = dialogs.shown().back();
    EXPECT_EQ(shown.text, "Norvalis is running");
    EXPECT_EQ(shown.caption, "Host Bridge Norvalis");
    EXPECT_FALSE(shown.position.has_value());
    second.reset();
    const int expected = minimised ? 1 : 2;
    ASSERT_TRUE(suite::PumpUntil([&] { return activations == expected; })) << "minimised " << minimised;
    EXPECT_FALSE(window().isMinimized());
    EXPECT_TRUE(window().isVisible());
    // No window is retitled on the way.
    EXPECT_EQ(window().windowTitle(), "Norvalis");
  }
  // The running copy's link was not touched by the halted one.
  EXPECT_TRUE(window().engine()->EasyThread1.Running());
}

TEST_F(WindowTest, AStartOnAnotherMachineOfThisHostRuns) {
  Open();
  suite::TempMachine other("PC-B");
  auto otherCable = cablelib::MemoryCable::Create();
  cablelib::PlugIn(other.machine(), otherCable->End(0));
  win32::MachineScope onOther(other.machine());
  NorvalisForms second;
  EXPECT_TRUE(second.Create());
  EXPECT_FALSE(second.MainForm->Halted());
  EXPECT_NE(second.MainForm->engine(), nullptr);
}

}  // namespace
}  // namespace norvalis
