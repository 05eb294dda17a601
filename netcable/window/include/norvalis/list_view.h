// A list view of the form library: items with a caption, an image and sub-items (only the first
// have columns; the rest is data nobody sees), shown as large icons, small icons, a list or a report
// with columns. The four styles are two Qt item views over one item store that share one selection,
// so switching styles keeps the selection; the selection stays visible when the list loses focus.
//
// The events carry the form library's names and run on the user-interface thread; an exception in
// one is shown and the loop goes on.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QAbstractItemView;
class QListView;
class QStackedLayout;
class QTreeView;

namespace norvalis {

class TImageList;

enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

struct TListColumn {
  QString Caption;
  Qt::Alignment Alignment = Qt::AlignLeft;
};

struct TListItem {
  QString Caption;
  int ImageIndex = -1;
  QStringList SubItems;
};

class TListView : public QWidget {
 public:
  explicit TListView(QWidget* parent = nullptr);
  ~TListView() override;

  int Count() const;
  // `index` from 0 to Count() - 1.
  const TListItem& Item(int index) const;
  // Every item, in order.
  std::span<const TListItem> Items() const;
  int Add(TListItem item);
  // Replaces every item with `items`, as Clear and an Add of each would. The old items are freed
  // once the event loop is idle again, so the new ones show without waiting for that.
  void Assign(std::vector<TListItem> items);
  void Clear();
  // Between these, added and cleared items reach the views once, at the last EndUpdate.
  void BeginUpdate();
  void EndUpdate();

  // Puts the items in a new order: position i takes the item that stood at order[i] (a permutation
  // of 0 to Count() - 1). The selection follows its items; the order they have changes nothing.
  void Reorder(const std::vector<int>& order);

  void SetColumns(std::vector<TListColumn> columns);
  const std::vector<TListColumn>& Columns() const;

  TViewStyle ViewStyle() const { return style_; }
  void SetViewStyle(TViewStyle style);
  // Small images serve every style but large icons. The lists must outlive the view.
  void SetSmallImages(const TImageList* images);
  void SetLargeImages(const TImageList* images);

  int SelCount() const;
  bool Selected(int index) const;
  void SetSelected(int index, bool selected);
  void ClearSelection();
  // Ascending.
  std::vector<int> SelectedIndexes() const;

  // In-place caption editing (F2, or a click on a selected item) is offered while this is set; it
  // gets the item's index and the typed text, which it may change, and returns false to keep the
  // old caption.
  std::function<bool(int index, QString& text)> OnEdited;
  // Items can be dragged out of the list (their drop belongs to whoever takes it).
  void SetDragAutomatic(bool automatic);
  // Drops on the list: `dragOver` says whether what `source` drags is taken, `dragDrop` takes it.
  void SetDropTarget(std::function<bool(QObject* source)> dragOver, std::function<void(QObject* source)> dragDrop);

  // Selection changed; clicked (also on empty space); double-clicked; a key released (its
  // virtual-key code: 39 for the right arrow); a column header clicked; the list got the focus.
  std::function<void()> OnChange;
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  std::function<void(int key)> OnKeyUp;
  std::function<void(int column)> OnColumnClick;
  std::function<void()> OnEnter;

  // The item view showing the current style.
  QAbstractItemView* CurrentView() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Model;
  void Fire(const std::function<void()>& handler);

  std::unique_ptr<Model> model_;
  QStackedLayout* stack_;
  QTreeView* report_;
  QListView* icons_;
  TViewStyle style_ = TViewStyle::vsIcon;
  int updateDepth_ = 0;
};

// The virtual-key code of a Qt key, for the key events (0 for keys without one here).
int VirtualKeyOf(int qtKey);

}  // namespace norvalis
