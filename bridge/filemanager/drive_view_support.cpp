/*
 * Supplies the path and name rules of the drive tree, which keep no state of their own.
 * Comparisons fold only the letters a to z, so the sort order, the equality test and the search
 * for a child agree on which names are the same, whatever the locale. Paths are taken apart one
 * component at a time, without copying. BusyScope pairs entering and leaving the busy state, so
 * each return of a handler is covered.
 */
#include "drive_view_support.h"

#include <QTreeWidgetItem>

#include "orvex_app.h"
#include "win32/files.h"

namespace orvex {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

PathStep SplitFirstComponent(std::string_view path) {
  const std::size_t slash = path.find('\\');
  if (slash == std::string_view::npos) return {path, {}, true};
  const std::size_t headEnd = slash > 0 && path[slash - 1] == ':' ? slash + 1 : slash;
  PathStep step{path.substr(0, headEnd), path.substr(slash + 1), false};
  // True for a bare C:\, whose head is the whole path.
  step.last = step.head.size() == path.size();
  return step;
}

bool NameLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Upper(x) < Upper(y); });
}

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Upper(x) == Upper(y);
         });
}

int SortedInsertIndex(const QTreeWidgetItem& parent, std::string_view name) {
  int low = 0, high = parent.childCount();
  while (low < high) {
    const int middle = (low + high) / 2;
    // Going right on equality puts b after B: among a, B, c it gets index 2.
    if (NameLess(name, parent.child(middle)->text(0).toStdString()))
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

int FindChildIgnoringCase(const QTreeWidgetItem& parent, std::string_view name) {
  for (int i = 0; i < parent.childCount(); ++i)
    if (NamesEqualIgnoringCase(parent.child(i)->text(0).toStdString(), name)) return i;
  return -1;
}

bool SameOrInsideFolder(std::string_view path, std::string_view folder) {
  if (NamesEqualIgnoringCase(path, folder)) return true;
  // The closing backslash keeps C:\Docs2 from passing as a folder inside C:\Docs.
  const std::string prefix = folder.ends_with('\\') ? std::string(folder) : std::string(folder) + '\\';
  return path.size() > prefix.size() && NamesEqualIgnoringCase(path.substr(0, prefix.size()), prefix);
}

bool IsRootPattern(std::string_view pattern) { return pattern.size() == 6 && pattern.ends_with(":\\*.*"); }

bool IsRecycledName(std::string_view name) { return NamesEqualIgnoringCase(name, "RECYCLED"); }

bool PassesAttributeFilter(const COrvexApp& app, DWORD attributes) {
  // One attribute whose setting is off is enough to hide the entry, whatever the others say.
  return !((attributes & FILE_ATTRIBUTE_READONLY) && !app.ReadOnly) &&
         !((attributes & FILE_ATTRIBUTE_HIDDEN) && !app.Hidden) &&
         !((attributes & FILE_ATTRIBUTE_ARCHIVE) && !app.Archive) &&
         !((attributes & FILE_ATTRIBUTE_SYSTEM) && !app.System);
}

BusyScope::BusyScope(COrvexApp& app, LONG side) : app_(app), side_(side) { app_.EnterBusy(side_); }

BusyScope::~BusyScope() { app_.LeaveBusy(side_); }

}  // namespace orvex
