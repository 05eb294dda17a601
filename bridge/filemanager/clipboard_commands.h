// Cut and Copy of the two views, and what a paste takes back from the clipboard. The views find
// the item or rows (clicked with the pop-up menu, else selected) and call these.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clipboard_list.h"
#include "operation_records.h"
#include "win32/types.h"

namespace orvex {

class CQuillDoc;

// CopyMode of a Cut and of a Copy.
constexpr LONG kClipCut = 0;
constexpr LONG kClipCopy = 1;

enum class CommandOrigin { EditMenu, Popup };

// A tree item by its path and its parent folder's ("" for a drive root).
struct TreeItemPaths {
  std::string path;
  std::string parentPath;
};

// Cut or Copy of a tree item of `document`. Without an item nothing is put on the clipboard.
void CutOrCopyTreeItem(OperationRecords& records, ClipboardList& clipboard, CQuillDoc& document,
                       const std::optional<TreeItemPaths>& item, LONG copyMode, CommandOrigin origin);

// Cut or Copy of the rows `names` (in row order) of the list showing `currentFolder` in `document`.
// Without a row nothing is put on the clipboard.
void CutOrCopyListRows(OperationRecords& records, ClipboardList& clipboard, CQuillDoc& document,
                       const std::string& currentFolder, const std::vector<std::string>& names, LONG copyMode,
                       CommandOrigin origin);

// Before a paste: the source records as Cut or Copy left them with the clipboard.
void UseClipboardSource(OperationRecords& records, const ClipboardList& clipboard);

}  // namespace orvex
