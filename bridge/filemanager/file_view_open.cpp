// CFileView's Print, View... and double-click on a file: the file goes to the program the desktop
// associates with its type; a file of the other PC goes through a read-only copy in the print-copy
// folder of this PC.
#include <algorithm>
#include <cctype>
#include <cstdint>

#include "file_access_walk.h"
#include "file_view.h"
#include "orvex_app.h"
#include "orvex_folders.h"
#include "orvex_messages.h"
#include "orvex_resources.h"
#include "quill_doc.h"
#include "remote_commands.h"
#include "ui/message_box.h"
#include "win32/files.h"
#include "win32/shell.h"

namespace orvex {
namespace {

bool Started(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result) > 32; }

}  // namespace

void CFileView::OpenSelected(std::string verb) {
  std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const bool print = verb == "print";
  const auto refuse = [&] { OrvexMessageBox(this, LoadString(print ? IDS_CANNOT_PRINT : IDS_CANNOT_VIEW), MB_OK); };
  CQuillDoc* document = GetDocument();
  const std::vector<std::string> names = SelectedNames();
  if (!document || names.size() != 1) return;
  const auto row = std::find_if(Rows().begin(), Rows().end(), [&](const ItemRecord& r) { return r.name == names[0]; });
  if (row == Rows().end() || row->isFolder) return;
  const std::string name = row->name;
  // A name the peer listed is joined into a path of this PC only when no folder could hold it, and
  // a program or script is never handed to the desktop, whatever the verb.
  if (!UsableEntryName(name.c_str()) || IsDotEntry(name.c_str()) || !IsOpenableExtension(name)) {
    refuse();
    return;
  }
  std::string path = JoinPath(document->CurrentPath, name);
  if (side_ == kRemoteSide) {
    const std::string copyFolder = PrintCopyFolder();
    app_->DestinationSide = kLocalSide;
    DWORD linkError = 0;
    access_.CreateFolder(std::string(), copyFolder, linkError);
    const std::string copy = JoinPath(copyFolder, name);
    // An earlier copy of this name is replaced: it is read-only, and on this PC.
    if (GetFileAttributesA(copy.c_str()) != INVALID_FILE_ATTRIBUTES) {
      access_.ClearAttributes(kLocalSide, copy, linkError);
      if (linkError) return;
    }
    if (!RemoteReadFile(path, copy, linkError) || linkError) return;
    SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_READONLY);
    path = copy;
  }
  const std::string folder = WindowsFolder();
  if (print) {
    if (Started(ShellExecuteA(nullptr, "print", path.c_str(), nullptr, folder.c_str(), SW_HIDE))) return;
    refuse();
  } else if (Started(ShellExecuteA(nullptr, "open", path.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL))) {
    return;
  }
  if (print) {
    // The user may print it by hand.
    if (!Started(ShellExecuteA(nullptr, "open", path.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL))) refuse();
    return;
  }
  refuse();
}

}  // namespace orvex
