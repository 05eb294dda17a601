// The list view: one store and one selection under four view styles.
#include "norvalis/list_view.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>

#include "testing/ui_test.h"

namespace norvalis {
namespace {

// Gives each test three items with three sub-items each, but only two columns, so just the first
// sub-item has a column to appear in.
class ListViewTest : public ::testing::Test {
 protected:
  ListViewTest() {
    list.SetColumns({{"Name"}, {"Size", Qt::AlignRight}});
    for (const char* name : {"a", "b", "c"}) list.Add({name, 0, {"1 KB", "hidden", "data"}});
  }
  // Asks for the current view's model on each call, so the index belongs to the style in use at
  // that moment.
  QModelIndex Index(int row) { return list.CurrentView()->model()->index(row, 0); }

  bool applicationMade_ = (suite::TestApplication(), true);  // before any widget
  TListView list;
};

// The handler is attached after the first selection, so the count starts at 0. Four style switches
// must leave it there; selecting row 2 then adds to the selection and counts once.
TEST_F(ListViewTest, EveryStyleShowsTheSameItemsAndSelection) {
  list.SetSelected(1, true);
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  for (TViewStyle style : {TViewStyle::vsIcon, TViewStyle::vsSmallIcon, TViewStyle::vsList, TViewStyle::vsReport}) {
    list.SetViewStyle(style);
    EXPECT_EQ(list.CurrentView()->model()->rowCount(), 3);
    EXPECT_EQ(list.SelectedIndexes(), std::vector<int>{1});
    EXPECT_TRUE(list.CurrentView()->selectionModel()->isRowSelected(1, {}));
  }
  EXPECT_EQ(changes, 0);
  list.SetSelected(2, true);
  EXPECT_EQ(list.SelCount(), 2);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(list.CurrentView()->model()->data(list.CurrentView()->model()->index(0, 1)).toString(), "1 KB");
  EXPECT_FALSE(list.CurrentView()->model()->index(0, 3).isValid());  // hidden sub-items have no column
}

TEST_F(ListViewTest, ReorderingAndUpdatesKeepTheSelectionWithItsItem) {
  list.SetSelected(0, true);
  // Each entry names the old row that moves to that place: {2, 0, 1} gives c, a, b. The selected
  // "a" goes from row 0 to row 1 and stays selected.
  list.Reorder({2, 0, 1});
  EXPECT_EQ(list.Item(0).Caption, "c");
  EXPECT_EQ(list.SelectedIndexes(), std::vector<int>{1});
  // Row 0 appears twice and row 2 not at all, so this is no permutation and is refused.
  EXPECT_THROW(list.Reorder({0, 0, 1}), std::invalid_argument);
  list.BeginUpdate();
  list.Clear();
  list.Add({"only", 0, {}});
  // Count already reflects the store inside the update; the view's model is compared only after
  // EndUpdate.
  EXPECT_EQ(list.Count(), 1);
  list.EndUpdate();
  EXPECT_EQ(list.CurrentView()->model()->rowCount(), 1);
  EXPECT_EQ(list.SelCount(), 0);
  list.Assign({{"x", 0, {}}, {"y", 1, {}}});
  EXPECT_EQ(list.CurrentView()->model()->rowCount(), 2);
  EXPECT_EQ(list.Items()[1].Caption, "y");
}

TEST_F(ListViewTest, EditingACaptionGoesThroughTheHook) {
  QAbstractItemModel& model = *list.CurrentView()->model();
  EXPECT_FALSE(model.flags(Index(0)) & Qt::ItemIsEditable);  // no hook: no editing
  // The hook may rewrite the text through its reference, and the rewritten text is what gets
  // stored: "renamed" at row 1 becomes "renamed-1". Returning false makes setData fail and keeps
  // the old caption.
  list.OnEdited = [](int index, QString& text) {
    if (text.isEmpty()) return false;
    text = text + "-" + QString::number(index);
    return true;
  };
  EXPECT_TRUE(model.flags(Index(0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model.setData(Index(1), "renamed", Qt::EditRole));
  EXPECT_EQ(list.Item(1).Caption, "renamed-1");
  EXPECT_FALSE(model.setData(Index(1), "", Qt::EditRole));
  EXPECT_EQ(list.Item(1).Caption, "renamed-1");
}

// Letters and digits map to their own character codes, and Key_Meta shows the result 0 for a key
// with no mapping.
TEST(VirtualKeys, QtKeysMapToTheirVirtualKeyCodes) {
  const std::pair<int, int> cases[] = {{Qt::Key_Right, 39}, {Qt::Key_Left, 37}, {Qt::Key_Return, 13},
                                       {Qt::Key_Delete, 46}, {Qt::Key_F2, 113}, {Qt::Key_A, 'A'},
                                       {Qt::Key_7, '7'},     {Qt::Key_Meta, 0}};
  for (const auto& [qt, vk] : cases) EXPECT_EQ(VirtualKeyOf(qt), vk) << qt;
}

}  // namespace
}  // namespace norvalis
