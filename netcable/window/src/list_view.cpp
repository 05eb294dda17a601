/*
 * Shows one list of items either as a report with columns or as icons, by stacking a tree view and
 * a list view over one shared model and one shared selection. The items live in the nested model,
 * so both views follow a change and the selection survives a switch of style. Between BeginUpdate
 * and EndUpdate one model reset stays open, and the changing methods then touch only the stored
 * data and announce nothing themselves. An event filter on the views turns Qt events into calls of
 * the handler fields, made inside formkit::RunGuarded.
 */
#include "norvalis/list_view.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "formkit/drop_target.h"
#include "formkit/error_boundary.h"
#include "norvalis/image_list.h"

namespace norvalis {

// Table model over the plain item vector: column 0 is the caption and column n is sub-item n - 1.
// Whoever changes items or columns must put the change between the matching begin and end calls,
// or the views keep stale rows and indexes.
class TListView::Model : public QAbstractTableModel {
 public:
  std::vector<TListItem> items;
  std::vector<TListColumn> columns;
  // The image lists are borrowed, not owned, so they must stay alive while they are set here. Null
  // means that no picture is shown.
  const TImageList* small = nullptr;
  const TImageList* large = nullptr;
  bool largeIcons = true;
  // Points at the owner's OnEdited field and not at a copy, so a handler set or removed later
  // takes effect at once. Both the pointer and the function behind it are tested before use.
  std::function<bool(int, QString&)>* onEdited = nullptr;

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid()) return flags;
    flags |= Qt::ItemIsDragEnabled;
    if (index.column() == 0 && onEdited && *onEdited) flags |= Qt::ItemIsEditable;
    return flags;
  }
  // Stores a new caption only when the edit handler accepts it. The handler gets the text by
  // reference, so what it leaves there is what is stored. Since accepted starts as false, a
  // handler that does not return true leaves the item as it was.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || index.column() != 0 || !onEdited || !*onEdited) return false;
    if (index.row() >= static_cast<int>(items.size())) return false;
    QString text = value.toString();
    bool accepted = false;
    formkit::RunGuarded(nullptr, [&] { accepted = (*onEdited)(index.row(), text); });
    if (!accepted) return false;
    items[static_cast<std::size_t>(index.row())].Caption = text;
    emit dataChanged(index, index);
    return true;
  }

  int rowCount(const QModelIndex& parent) const override {
    // The table is flat: for a valid parent the count has to be 0, or the tree view would find a
    // level below each item.
    return parent.isValid() ? 0 : static_cast<int>(items.size());
  }
  int columnCount(const QModelIndex& parent) const override {
    // There is at least one column, so captions can be shown even when no columns are set.
    return parent.isValid() ? 0 : std::max(1, static_cast<int>(columns.size()));
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(items.size())) return {};
    const TListItem& item = items[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        if (column == 0) return item.Caption;
        // Column 3 reads SubItems[2]; an item with fewer sub-items shows an empty cell there.
        return column - 1 < item.SubItems.size() ? item.SubItems[column - 1] : QString();
      case Qt::DecorationRole: {
        if (column != 0) return {};
        const TImageList* images = largeIcons ? large : small;
        return images ? QVariant(images->Icon(item.ImageIndex)) : QVariant();
      }
      case Qt::TextAlignmentRole:
        if (column < static_cast<int>(columns.size()))
          return QVariant::fromValue(columns[static_cast<std::size_t>(column)].Alignment | Qt::AlignVCenter);
        return {};
      default: return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns.size())) return {};
    if (role == Qt::DisplayRole) return columns[static_cast<std::size_t>(section)].Caption;
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(columns[static_cast<std::size_t>(section)].Alignment | Qt::AlignVCenter);
    return {};
  }
  void Append(TListItem item) {
    // The announced range starts and ends at the row the new item will get: with 5 items stored
    // that is 5 to 5. It has to be read before push_back.
    const int row = static_cast<int>(items.size());
    beginInsertRows({}, row, row);
    items.push_back(std::move(item));
    endInsertRows();
  }
  // Moves the items so that the one at row order[i] lands at row i, and takes persistent indexes
  // along, which keeps the same items selected. newRow is the inverse of order: {2, 0, 1} gives
  // newRow {1, 2, 0}, so an index on row 2 moves to row 0. The order must be a permutation of the
  // rows, because items are moved from and newRow is indexed without a check; TListView::Reorder
  // makes sure of that.
  void Reorder(const std::vector<int>& order) {
    emit layoutAboutToBeChanged();
    std::vector<int> newRow(order.size());
    std::vector<TListItem> reordered;
    reordered.reserve(items.size());
    for (std::size_t position = 0; position < order.size(); ++position) {
      newRow[static_cast<std::size_t>(order[position])] = static_cast<int>(position);
      reordered.push_back(std::move(items[static_cast<std::size_t>(order[position])]));
    }
    items = std::move(reordered);
    // Read only after layoutAboutToBeChanged, because the selection model answers that signal by
    // making persistent indexes for what is selected.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
      after.append(index.isValid() ? this->index(newRow[static_cast<std::size_t>(index.row())], index.column()) : index);
    changePersistentIndexList(before, after);
    emit layoutChanged();
  }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void ImagesChanged() {
    // Pictures appear in column 0 only, so no other column is announced. An empty list has no last
    // row to name and is passed over.
    if (!items.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(items.size()) - 1, 0));
  }
};

namespace {

// The selection stays as visible without the focus as with it.
void KeepSelectionVisible(QAbstractItemView& view) {
  QPalette palette = view.palette();
  for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  view.setPalette(palette);
}

}  // namespace

TListView::TListView(QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<Model>()),
      stack_(new QStackedLayout(this)),
      report_(new QTreeView(this)),
      icons_(new QListView(this)) {
  stack_->setContentsMargins(0, 0, 0, 0);
  model_->onEdited = &OnEdited;
  report_->setModel(model_.get());
  icons_->setModel(model_.get());
  // This comes after both setModel calls, since setModel gives a view a new selection model of its
  // own and would undo the sharing.
  auto* selection = new QItemSelectionModel(model_.get(), this);
  report_->setSelectionModel(selection);
  icons_->setSelectionModel(selection);
  report_->setRootIsDecorated(false);
  report_->setItemsExpandable(false);
  report_->setUniformRowHeights(true);
  report_->setSelectionBehavior(QAbstractItemView::SelectRows);
  report_->header()->setSectionsMovable(false);
  report_->header()->setSectionsClickable(true);
  icons_->setResizeMode(QListView::Adjust);
  icons_->setMovement(QListView::Static);
  icons_->setUniformItemSizes(true);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(icons_)}) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    KeepSelectionVisible(*view);
    // Both objects are watched because Qt delivers mouse events to the viewport, but focus and key
    // events to the view itself.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    stack_->addWidget(view);
  }
  QObject::connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { Fire(OnChange); });
  QObject::connect(report_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
    formkit::RunGuarded(this, [&] {
      if (OnColumnClick) OnColumnClick(section);
    });
  });
  SetViewStyle(TViewStyle::vsIcon);
}

TListView::~TListView() {
  // The views and their selection go first: they must not outlive the store they show.
  QItemSelectionModel* selection = report_->selectionModel();
  // Deleted by hand because, left as child objects, they would go only in the base class
  // destructor, after the member model_ is already destroyed.
  delete report_;
  delete icons_;
  delete selection;
}

// Runs a handler that may be unset. The handler is called inside the guard, so call sites need
// neither a test nor a guard of their own.
void TListView::Fire(const std::function<void()>& handler) {
  formkit::RunGuarded(this, [&] {
    if (handler) handler();
  });
}

int TListView::Count() const { return static_cast<int>(model_->items.size()); }

// The reference points into the model's vector, so it holds only until the list is next changed.
const TListItem& TListView::Item(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("list item index out of range");
  return model_->items[static_cast<std::size_t>(index)];
}

std::span<const TListItem> TListView::Items() const { return model_->items; }

// Replaces the whole list by a swap, after which the parameter holds the old items. The reset also
// clears the selection, and Qt sends no selectionChanged for that, so OnChange does not run.
void TListView::Assign(std::vector<TListItem> items) {
  if (updateDepth_ == 0) model_->BeginReset();
  model_->items.swap(items);
  if (updateDepth_ == 0) model_->EndReset();
  // Freeing 100,000 items takes the user-interface thread 15-20 ms: a pool thread does it (items are
  // plain strings). The pool waits for its work before the application ends.
  if (items.empty()) return;
  // Shared ownership lets the task be copied as a pointer, without copying the old items.
  auto replaced = std::make_shared<std::vector<TListItem>>(std::move(items));
  // The task empties the vector itself instead of just dropping its reference. This function may
  // release the last reference, and the items would then be freed on this thread after all.
  QThreadPool::globalInstance()->start([replaced] { std::vector<TListItem>().swap(*replaced); });
}

// Returns the row of the new item, inside an update as well. Row insertion must not be announced
// while a reset is open, hence the bare push_back in that case.
int TListView::Add(TListItem item) {
  const int row = Count();
  if (updateDepth_ > 0) {
    model_->items.push_back(std::move(item));
  } else {
    model_->Append(std::move(item));
  }
  return row;
}

void TListView::Clear() {
  if (updateDepth_ > 0) {
    model_->items.clear();
    return;
  }
  model_->BeginReset();
  model_->items.clear();
  model_->EndReset();
}

// Puts the item now at order[i] at position i, the form that SortOrder returns. The whole order is
// checked before an item moves, so a call that throws leaves the list unchanged. Equal length,
// indexes in range and no repeats together prove a permutation: for three items {0, 0, 1} fails at
// the second 0.
void TListView::Reorder(const std::vector<int>& order) {
  std::vector<bool> seen(static_cast<std::size_t>(Count()), false);
  if (order.size() != seen.size()) throw std::invalid_argument("a new order must name every item once");
  for (int from : order) {
    if (from < 0 || from >= Count() || seen[static_cast<std::size_t>(from)])
      throw std::invalid_argument("a new order must name every item once");
    seen[static_cast<std::size_t>(from)] = true;
  }
  if (std::is_sorted(order.begin(), order.end())) return;  // a permutation in order moves nothing
  // The open reset will make the views read everything again, so only the data moves here and no
  // layout change is announced.
  if (updateDepth_ > 0) {
    std::vector<TListItem> reordered;
    reordered.reserve(order.size());
    for (int from : order) reordered.push_back(std::move(model_->items[static_cast<std::size_t>(from)]));
    model_->items = std::move(reordered);
    return;
  }
  model_->Reorder(order);
}

// Calls nest: the outermost one opens the reset and the matching EndUpdate closes it. With two
// calls of BeginUpdate, the first EndUpdate takes the depth from 2 to 1 and the views still wait.
void TListView::BeginUpdate() {
  if (updateDepth_++ == 0) model_->BeginReset();
}

void TListView::EndUpdate() {
  // A surplus call is ignored, which keeps the depth from going negative and a reset from being
  // ended that was not begun.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ == 0) model_->EndReset();
}

void TListView::SetColumns(std::vector<TListColumn> columns) {
  // A full reset, because new columns change the column count, the headers and the alignment of
  // the cells together.
  if (updateDepth_ == 0) model_->BeginReset();
  model_->columns = std::move(columns);
  if (updateDepth_ == 0) model_->EndReset();
  // Each column as wide as its header asks.
  QHeaderView* header = report_->header();
  for (int section = 0; section < static_cast<int>(model_->columns.size()); ++section)
    header->resizeSection(section, header->sectionSizeHint(section));
}

const std::vector<TListColumn>& TListView::Columns() const { return model_->columns; }

void TListView::SetViewStyle(TViewStyle style) {
  style_ = style;
  // Set before the views are told to repaint, since data() picks the large or the small image list
  // by this flag.
  model_->largeIcons = style == TViewStyle::vsIcon;
  switch (style) {
    case TViewStyle::vsReport: stack_->setCurrentWidget(report_); break;
    case TViewStyle::vsIcon:
      icons_->setViewMode(QListView::IconMode);
      icons_->setIconSize(QSize(32, 32));
      icons_->setFlow(QListView::LeftToRight);
      break;
    case TViewStyle::vsSmallIcon:
      icons_->setViewMode(QListView::ListMode);
      icons_->setIconSize(QSize(16, 16));
      icons_->setFlow(QListView::LeftToRight);
      break;
    case TViewStyle::vsList:
      icons_->setViewMode(QListView::ListMode);
      icons_->setIconSize(QSize(16, 16));
      icons_->setFlow(QListView::TopToBottom);
      break;
  }
  if (style != TViewStyle::vsReport) {
    // A list view in ListMode does not wrap by default. With wrapping, vsSmallIcon fills rows from
    // left to right and vsList fills columns from top to bottom; only the flow tells the two
    // apart.
    icons_->setWrapping(true);
    icons_->setMovement(QListView::Static);
    stack_->setCurrentWidget(icons_);
  }
  // The other image list may now apply, so the pictures are announced as changed. During an update
  // the closing reset does this.
  if (updateDepth_ == 0) model_->ImagesChanged();
}

void TListView::SetSmallImages(const TImageList* images) {
  model_->small = images;
  if (updateDepth_ == 0) model_->ImagesChanged();
}

void TListView::SetLargeImages(const TImageList* images) {
  model_->large = images;
  if (updateDepth_ == 0) model_->ImagesChanged();
}

void TListView::SetDragAutomatic(bool automatic) {
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(icons_)}) {
    view->setDragEnabled(automatic);
    view->setDragDropMode(automatic ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
  }
}

// The targets sit on the viewports, where Qt delivers drag events. Both views get one, so dropping
// works in whichever view is showing.
void TListView::SetDropTarget(std::function<bool(QObject*)> dragOver, std::function<void(QObject*)> dragDrop) {
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(icons_)})
    new formkit::DropTarget(*view->viewport(), dragOver, dragDrop);
}

int TListView::SelCount() const { return static_cast<int>(report_->selectionModel()->selectedRows().size()); }

bool TListView::Selected(int index) const {
  return index >= 0 && index < Count() && report_->selectionModel()->isRowSelected(index, {});
}

void TListView::SetSelected(int index, bool selected) {
  if (index < 0 || index >= Count()) return;
  // Rows widens the selection from column 0 to the whole row. Without it a report with several
  // columns would not count the row, as selectedRows and isRowSelected want every column selected.
  const auto flags = (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                     QItemSelectionModel::Rows;
  report_->selectionModel()->select(model_->index(index, 0), flags);
}

void TListView::ClearSelection() { report_->selectionModel()->clearSelection(); }

std::vector<int> TListView::SelectedIndexes() const {
  std::vector<int> rows;
  for (const QModelIndex& index : report_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // selectedRows promises no order, so the rows are sorted to give callers ascending indexes.
  std::sort(rows.begin(), rows.end());
  return rows;
}

QAbstractItemView* TListView::CurrentView() const {
  return style_ == TViewStyle::vsReport ? static_cast<QAbstractItemView*>(report_) : icons_;
}

// Reports events to the handlers and passes them on, so the view still acts on them, but only
// after the handler has run. A double click gives OnClick, OnDblClick and OnClick again, because
// Qt sends a release after each of the two presses. A release over empty space counts as a click
// too.
bool TListView::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) Fire(OnClick);
      break;
    case QEvent::MouseButtonDblClick: Fire(OnDblClick); break;
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Qt sends releases while a key is held down and repeating; skipping those gives one OnKeyUp
      // when the key really comes up. A key without a mapping arrives as code 0.
      if (!key->isAutoRepeat() && OnKeyUp) {
        const int code = VirtualKeyOf(key->key());
        formkit::RunGuarded(this, [&] { OnKeyUp(code); });
      }
      break;
    }
    case QEvent::FocusIn:
      // The filter also sits on the viewports, so the test keeps OnEnter to focus that reaches one
      // of the views.
      if (watched == report_ || watched == icons_) Fire(OnEnter);
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

// Translates a Qt key into the Windows virtual-key code, or 0 for a key not covered here. Return
// and the keypad's Enter give the same code.
int VirtualKeyOf(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Delete: return 46;
    default: break;
  }
  // For digits and letters Qt's key values are the ASCII codes, which are the virtual-key codes as
  // well: Key_A is 65 in both.
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
  // The function keys are consecutive in both numberings, so the distance from F1 carries over: F5
  // gives 112 + 4 = 116.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 112 + (qtKey - Qt::Key_F1);
  return 0;
}

}  // namespace norvalis
