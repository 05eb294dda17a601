// Counting a folder tree: its files, its folders and the bytes of its files, for the information
// box, the overall progress of a copy and the peer's ccFolderTotals.
#pragma once

#include <cstdint>
#include <string>

namespace norvalis {

struct FolderTotals {
  std::int64_t files = 0;
  std::int64_t folders = 0;
  std::int64_t bytes = 0;
};

// Adds the tree below `folder` (an absolute path) to `totals`. Entries whose names begin with '.'
// are skipped with everything in them; a link is counted where it stands and never entered. The
// walk uses whole paths and leaves every current folder as it was.
void ScanFolderTotals(const std::string& folder, FolderTotals& totals);

}  // namespace norvalis
