// The small rules of the drive tree: how a path splits into the texts of its items, the name order
// of a folder's children, and the busy counter held while a handler runs.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "formkit/drop_target.h"
#include "win32/types.h"

class QTreeWidgetItem;

namespace orvex {

class COrvexApp;

// The first component of a path and what follows it. A drive root keeps its backslash ("C:\").
struct PathStep {
  std::string_view head;
  std::string_view rest;
  bool last = false;  // the head is the path's last component
};
PathStep SplitFirstComponent(std::string_view path);

// Names in the tree's order: case-insensitive on ASCII letters over the bytes.
bool NameLess(std::string_view a, std::string_view b);
bool NamesEqualIgnoringCase(std::string_view a, std::string_view b);

// Sorts records with a `name` by NameLess, keeping the listed order of equal names.
template <class Entry>
void SortByName(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return NameLess(a.name, b.name); });
}

// Where a child named `name` goes among `parent`'s sorted children: after any equal name.
int SortedInsertIndex(const QTreeWidgetItem& parent, std::string_view name);
// The index of the child whose text equals `name` ignoring case; -1 when none does.
int FindChildIgnoringCase(const QTreeWidgetItem& parent, std::string_view name);

// `path` is `folder` itself or lies below it (ignoring case).
bool SameOrInsideFolder(std::string_view path, std::string_view folder);

// "X:\*.*": the listing of a drive root.
bool IsRootPattern(std::string_view pattern);
// "RECYCLED" in any case: the folder a drive root hides.
bool IsRecycledName(std::string_view name);

// False when the settings hide an entry of these attributes (read-only, hidden, archive, system).
bool PassesAttributeFilter(const COrvexApp& app, DWORD attributes);

// The view's viewport takes drops through the view's OnDragEnter, OnDragOver, OnDragLeave and OnDrop.
template <class View>
void RegisterDropTarget(View& view) {
  new formkit::DropTarget(
      *view.viewport(),
      formkit::OleDropHandlers{
          .dragEnter = [&view](QObject*, DWORD keys, const QPoint& point) { return view.OnDragEnter(keys, point); },
          .dragOver = [&view](QObject*, DWORD keys, const QPoint& point) { return view.OnDragOver(keys, point); },
          .dragLeave = [&view] { view.OnDragLeave(); },
          .drop = [&view](QObject*, DWORD effect, const QPoint& point) { return view.OnDrop(effect, point); }});
}

// Holds the busy counter of a machine side while a view's handler runs.
class BusyScope {
 public:
  BusyScope(COrvexApp& app, LONG side);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  COrvexApp& app_;
  LONG side_;
};

}  // namespace orvex

namespace orvex {

// The name a new folder is offered: "New Folder", then "New Folder (1)", "New Folder (2)", ... the
// first that `taken` refuses not.
template <class Taken>
std::string NewFolderProposal(const std::string& base, Taken taken) {
  std::string name = base;
  int counter = 2;
  while (taken(name)) {
    if (!name.ends_with(")"))
      name += " (1)";
    else
      name = name.substr(0, name.rfind('(')) + "(" + std::to_string(counter++) + ")";
  }
  return name;
}

}  // namespace orvex
