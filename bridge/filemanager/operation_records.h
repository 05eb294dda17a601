// What the copy, move, delete or new-folder operation under way records: where it comes from,
// where it goes, and the change code that tells the peer which of its windows to refresh.
// User-interface thread only.
//
// Folders are kept as paths with the stamp of their document, never as tree items: the event loop
// runs inside every operation and may delete any item.
#pragma once

#include <string>

#include "win32/types.h"

namespace orvex {

// The operation part (low four bits) of a change code.
enum RemoteChangeOperation : BYTE {
  kChangeNone = 0,
  kChangeCopy = 1,
  kChangeMove = 2,
  kChangeDelete = 3,
  kChangeNewFolder = 4,
};
// Bit 4: the source was the sender's remote side. Bit 5: source and target were different windows.
constexpr BYTE kChangeFromRemote = 0x10;
constexpr BYTE kChangeOtherWindow = 0x20;

struct OperationRecords {
  // 1: the clipboard holds a copy; 0: a cut.
  LONG CopyMode = 0;
  // 1: the running command came from the pop-up menu and acts on the clicked item or row.
  LONG PopupOrigin = 0;
  LONG SourceSide = 0;
  // 0: the source is a tree item; 1: list rows.
  LONG SourceIsList = 0;
  // Stamps of the source and target documents: equal stamps mean one window.
  LONG SourceStamp = 0;
  LONG TargetStamp = 0;
  // The dragged, cut or copied tree item's path, or the source list's current folder.
  std::string DraggedPath;
  // The folder that held the cut items.
  std::string CutParentPath;
  // The folder that holds the source ("" for a drive root, which a drop target refuses).
  std::string SourceParentPath;
  // The target folder the operation recorded ("" when none was).
  std::string TargetPath;
  // The destination folder of the running drop or paste.
  std::string DropTargetPath;
  // Sent with the refresh request to the peer; 0 between operations.
  BYTE ChangeCode = 0;
  LONG TreeEntered = 0;

  // ChangeCode for `operation` from SourceSide and the two stamps; 0 for no operation. A side
  // other than 0 or 1 leaves ChangeCode as it was.
  void SetRemoteChange(BYTE operation);
};

}  // namespace orvex
