// The paths that Cut or Copy put on the clipboard of the two views of one machine side, with where
// they came from: a paste reports and refreshes by this copy of the source, which later drags and
// deletes cannot change.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace orvex {

// Where the items on the clipboard came from.
struct ClipboardSource {
  // Stamp of the document they were cut or copied in.
  LONG stamp = 0;
  // 0: a tree item; 1: list rows.
  LONG isList = 0;
  // The cut or copied tree item's path, or the list's current folder.
  std::string draggedPath;
  // The folder that held them ("" for a drive root): the source's parent, and the folder a paste
  // of a cut tells the peer to refresh.
  std::string parentPath;
};

class ClipboardList {
 public:
  static constexpr LONG kNoSide = 2;

  // Empty, with no side: Paste is disabled.
  void Clear();
  // Empty, for `side`, with no source recorded.
  void Reset(LONG side);
  // Appends; the path's index.
  int Add(std::string path);
  void Rewind() { cursor_ = 0; }
  // The next path from the cursor, or "" and false past the end.
  bool Next(std::string& path);

  LONG Side() const { return side_; }
  const std::vector<std::string>& Paths() const { return paths_; }
  void SetSource(ClipboardSource source) { source_ = std::move(source); }
  const ClipboardSource& Source() const { return source_; }

 private:
  LONG side_ = kNoSide;
  ClipboardSource source_;
  std::vector<std::string> paths_;
  std::size_t cursor_ = 0;
};

}  // namespace orvex
