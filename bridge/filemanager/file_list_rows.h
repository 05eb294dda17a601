// The rows of the file list: one record per file or folder of the listed folder, the texts its
// columns show, and the orders the column headings sort by.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace orvex {

struct ItemRecord {
  std::string name;
  DWORD size = 0;  // the low word of the size
  FILETIME lastWrite{};
  DWORD attributes = 0;
  bool isFolder = false;
};

ItemRecord RecordOf(const WIN32_FIND_DATAA& entry);

enum FileListColumn { kNameColumn, kSizeColumn, kModifiedColumn, kAttributesColumn, kColumnCount };

// The column's heading, width in pixels and whether its texts are right-aligned.
struct ColumnLayout {
  const char* heading;
  int width;
  bool right;
};
extern const ColumnLayout kFileListColumns[kColumnCount];

// "%u" of the size; empty for a folder.
std::string SizeText(const ItemRecord& row);
// "2003/1/05 (12:05p)" in local time; empty when the time cannot be converted.
std::string ModifiedText(const ItemRecord& row);
// "R", "H", "S", "A" for the attributes present, in that order.
std::string AttributesText(const ItemRecord& row);
std::string ColumnText(const ItemRecord& row, int column);

// Negative, 0 or positive as `a` sorts before, with or after `b` by `column`. Folders come first
// (last when descending) by name and size; by time they come first both ways; folders among
// themselves sort by ascending name in the size column whatever the direction. Columns without an
// order compare equal.
int CompareRows(const ItemRecord& a, const ItemRecord& b, int column, bool ascending);
// Sorts stably by CompareRows.
void SortRows(std::vector<ItemRecord>& rows, int column, bool ascending);

}  // namespace orvex
