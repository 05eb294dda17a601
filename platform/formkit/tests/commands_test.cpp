/*
 * Checks a map from command numbers to handlers, and a table of texts by number. A command may
 * have a run handler, an update handler or both; the update handler fills in a state object that
 * says whether the command is enabled and checked. Bound actions run their command when triggered
 * and take their state from the same update handlers.
 */
#include "formkit/commands.h"

#include <QAction>
#include <QWidget>
#include <gtest/gtest.h>

#include "formkit/string_table.h"
#include "testing/ui_test.h"

namespace {

class CommandMapTest : public suite::UiTest {};

TEST_F(CommandMapTest, CommandsRunByNumberAndUpdateHandlersDecideTheirState) {
  formkit::CommandMap commands;
  int copies = 0;
  bool canPaste = false;
  commands.OnCommand(32771, [&] { ++copies; });
  commands.OnCommand(32772, [] {});
  // The handler reads canPaste when the state is asked for, not when it is registered.
  commands.OnUpdate(32772, [&](formkit::CCmdUI& ui) { ui.Enable(canPaste); });
  commands.OnUpdate(32773, [](formkit::CCmdUI& ui) { ui.SetCheck(1); });

  EXPECT_TRUE(commands.Execute(32771));
  // An unknown number is reported by the result and does not throw.
  EXPECT_FALSE(commands.Execute(40000));
  EXPECT_EQ(copies, 1);

  struct Case {
    UINT id;
    bool enabled;
    // Empty when no handler called SetCheck, which is distinct from a check value of 0.
    std::optional<int> checked;
  };
  const Case cases[] = {
      {32771, true, std::nullopt},   // a handler and no update handler
      {32772, false, std::nullopt},  // the update handler disables it
      {32773, true, 1},              // checked by its update handler
      {40000, false, std::nullopt},  // no handler at all
  };
  for (const Case& c : cases) {
    const formkit::CCmdUI state = commands.Update(c.id);
    EXPECT_EQ(state.enabled, c.enabled) << c.id;
    EXPECT_EQ(state.checked, c.checked) << c.id;
  }
}

TEST_F(CommandMapTest, BoundActionsRunTheirCommandAndFollowTheUpdate) {
  QWidget frame;
  formkit::CommandMap commands;
  auto* refresh = new QAction("Refresh", &frame);
  auto* paste = new QAction("Paste", &frame);
  int refreshes = 0;
  commands.OnCommand(32775, [&] { ++refreshes; });
  commands.OnCommand(32776, [] {});
  commands.OnUpdate(32776, [](formkit::CCmdUI& ui) { ui.Enable(false); });
  commands.Bind(refresh, 32775, &frame);
  commands.Bind(paste, 32776, &frame);

  refresh->trigger();
  // A new QAction starts enabled, so a disabled paste shows that its update handler's answer
  // reached the action.
  commands.UpdateActions();

  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(refresh->isEnabled());
  EXPECT_FALSE(paste->isEnabled());
}

TEST(StringTableTest, TextsByNumberAndEmptyForAMissingOne) {
  const formkit::StringTable table{{3, "The destination folder and the source folder are the same."},
                                   {24, "Can't print this file automatically."}};
  EXPECT_EQ(table.Load(24), "Can't print this file automatically.");
  EXPECT_EQ(table.Load(25), "");
  EXPECT_TRUE(table.Contains(3));
  EXPECT_FALSE(table.Contains(25));
}

}  // namespace
