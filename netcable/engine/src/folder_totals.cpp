/*
 * Walks a folder tree and adds its bytes, files and folders to the caller's totals, which are not
 * reset here.
 */
#include "norvalis/folder_totals.h"

#include "formkit/file_routines.h"
#include "win32/paths.h"

namespace norvalis {
namespace {

// Read-only, hidden, system, folder and archive entries.
constexpr int kTotalsMask = 55;

}  // namespace

void ScanFolderTotals(const std::string& folder, FolderTotals& totals) {
  formkit::TSearchRec found;
  for (int result = formkit::FindFirst(win32::JoinPath(folder, "*.*"), kTotalsMask, found); result == 0;
       result = formkit::FindNext(found)) {
    // Names that start with a dot are not counted; "." and ".." are among them and would make the
    // recursion endless.
    if (found.Name.empty() || found.Name.front() == '.') continue;
    if (!(found.Attr & formkit::faDirectory)) {
      totals.bytes += found.Size;
      ++totals.files;
      continue;
    }
    ++totals.folders;
    // A link or junction counts as a folder but isn't entered, as it could lead back up.
    if (!(found.FindData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      ScanFolderTotals(win32::JoinPath(folder, found.Name), totals);
  }
  formkit::FindClose(found);
}

}  // namespace norvalis
