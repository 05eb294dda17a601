/*
 * Fills the clipboard list from a tree item or from list rows, and records in the operation
 * records and the document where the paths came from. Both commands reset the list, add their
 * paths and then record the source; a paste reads that source back through the same function that
 * Cut and Copy use.
 */
#include "clipboard_commands.h"

#include "file_access.h"
#include "quill_doc.h"

namespace orvex {
namespace {

// Records the source of what was just put on the clipboard: the clipboard's own copy, the records
// (as a paste will take them back) and the document.
void RecordClipSource(OperationRecords& records, ClipboardList& clipboard, CQuillDoc& document, LONG copyMode,
                      ClipboardSource source) {
  clipboard.SetSource(std::move(source));
  // Reads the source back from the clipboard, so it must follow SetSource.
  UseClipboardSource(records, clipboard);
  records.CopyMode = copyMode;
  document.SourceParentPath = clipboard.Source().parentPath;
}

}  // namespace

void CutOrCopyTreeItem(OperationRecords& records, ClipboardList& clipboard, CQuillDoc& document,
                       const std::optional<TreeItemPaths>& item, LONG copyMode, CommandOrigin origin) {
  // Set before the check for an item, so the origin changes even when nothing is put on the
  // clipboard.
  records.PopupOrigin = origin == CommandOrigin::Popup ? 1 : 0;
  if (!item) return;
  // Must come before Add and the recording of the source, because Reset drops the old paths and
  // source along with setting the side.
  clipboard.Reset(document.Side);
  clipboard.Add(item->path);
  RecordClipSource(records, clipboard, document, copyMode,
                   {.stamp = document.Stamp, .isList = 0, .draggedPath = item->path, .parentPath = item->parentPath});
}

void CutOrCopyListRows(OperationRecords& records, ClipboardList& clipboard, CQuillDoc& document,
                       const std::string& currentFolder, const std::vector<std::string>& names, LONG copyMode,
                       CommandOrigin origin) {
  records.PopupOrigin = origin == CommandOrigin::Popup ? 1 : 0;
  if (names.empty()) return;
  clipboard.Reset(document.Side);
  for (const std::string& name : names) clipboard.Add(JoinPath(currentFolder, name));
  RecordClipSource(records, clipboard, document, copyMode,
                   {.stamp = document.Stamp, .isList = 1, .draggedPath = currentFolder, .parentPath = currentFolder});
}

// Leaves CopyMode and PopupOrigin as they are. The side comes from the list's last Reset, the rest
// from its recorded source.
void UseClipboardSource(OperationRecords& records, const ClipboardList& clipboard) {
  const ClipboardSource& source = clipboard.Source();
  records.SourceSide = clipboard.Side();
  records.SourceIsList = source.isList;
  records.SourceStamp = source.stamp;
  records.DraggedPath = source.draggedPath;
  records.CutParentPath = source.parentPath;
  records.SourceParentPath = source.parentPath;
}

}  // namespace orvex
