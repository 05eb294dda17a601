/*
 * Turns find records into rows, formats the cells of a row and orders whole lists. RecordOf keeps
 * the raw values, and ColumnText makes the text from them each time it is asked, so sorting
 * compares numbers and times and not their formatted text. SortRows goes through CompareRows,
 * which settles folders against files before it looks at the column's own value. Nothing is
 * remembered between calls.
 */
#include "file_list_rows.h"

#include <algorithm>
#include <cstdio>

#include "drive_view_support.h"
#include "win32/files.h"
#include "win32/time.h"

namespace orvex {
namespace {

int CompareNames(const std::string& a, const std::string& b) {
  return NameLess(a, b) ? -1 : NameLess(b, a) ? 1 : 0;
}

template <class T>
int ThreeWay(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

const ColumnLayout kFileListColumns[kColumnCount] = {
    {"File Name", 128, false}, {"Size", 96, true}, {"Last Modified", 128, true}, {"Attributes", 64, true}};

ItemRecord RecordOf(const WIN32_FIND_DATAA& entry) {
  // The values follow the field order of ItemRecord. Size and attributes are both DWORDs, so
  // swapping those two fields there would still compile and mix them up here.
  return {entry.cFileName, entry.nFileSizeLow, entry.ftLastWriteTime, entry.dwFileAttributes,
          (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

std::string SizeText(const ItemRecord& row) { return row.isFolder ? std::string() : std::to_string(row.size); }

std::string ModifiedText(const ItemRecord& row) {
  FILETIME local{};
  SYSTEMTIME time{};
  if (!FileTimeToLocalFileTime(&row.lastWrite, &local) || !FileTimeToSystemTime(&local, &time)) return {};
  // On the twelve-hour clock hours 0 and 12 both show as 12, and hour 13 shows as 1.
  const int hour = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
  char text[64];
  std::snprintf(text, sizeof text, "%.4d/%d/%.2d (%d:%.2d%c)", time.wYear, time.wMonth, time.wDay, hour,
                time.wMinute, time.wHour < 12 ? 'a' : 'p');
  return text;
}

std::string AttributesText(const ItemRecord& row) {
  std::string text;
  if (row.attributes & FILE_ATTRIBUTE_READONLY) text += 'R';
  if (row.attributes & FILE_ATTRIBUTE_HIDDEN) text += 'H';
  if (row.attributes & FILE_ATTRIBUTE_SYSTEM) text += 'S';
  if (row.attributes & FILE_ATTRIBUTE_ARCHIVE) text += 'A';
  return text;
}

std::string ColumnText(const ItemRecord& row, int column) {
  switch (column) {
    case kNameColumn: return row.name;
    case kSizeColumn: return SizeText(row);
    case kModifiedColumn: return ModifiedText(row);
    case kAttributesColumn: return AttributesText(row);
    default: return {};
  }
}

int CompareRows(const ItemRecord& a, const ItemRecord& b, int column, bool ascending) {
  const int direction = ascending ? 1 : -1;
  // Equal rows keep their place in the stable sort, so sorting by attributes changes nothing. With
  // other columns ruled out here, the default case of the switch below serves the modified column
  // alone.
  if (column > kModifiedColumn || column < kNameColumn) return 0;
  if (a.isFolder != b.isFolder) {
    const int folderFirst = a.isFolder ? -1 : 1;
    return column == kModifiedColumn ? folderFirst : folderFirst * direction;
  }
  switch (column) {
    case kNameColumn: return CompareNames(a.name, b.name) * direction;
    case kSizeColumn:
      return a.isFolder ? CompareNames(a.name, b.name) : ThreeWay(a.size, b.size) * direction;
    default: return CompareFileTime(&a.lastWrite, &b.lastWrite) * direction;
  }
}

void SortRows(std::vector<ItemRecord>& rows, int column, bool ascending) {
  std::stable_sort(rows.begin(), rows.end(), [&](const ItemRecord& a, const ItemRecord& b) {
    // The test is strictly below 0, since std::stable_sort needs a strict order: a row must not
    // count as less than its equal.
    return CompareRows(a, b, column, ascending) < 0;
  });
}

}  // namespace orvex
