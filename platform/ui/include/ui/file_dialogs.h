// Open, save and folder dialogs. Paths in and out are Windows paths of the calling thread's machine,
// or host paths for programs that work with the host's own files (FileDialogOptions::hostPaths).
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace ui {

struct FileDialogOptions {
  std::string title;
  // Pairs of description and patterns, separated by '|': "Uvo File|*.uvo|All Files|*.*"; several
  // patterns of one entry are separated by ';'.
  std::string filter;
  std::string initialDirectory;  // empty: the machine's current folder
  std::string fileName;          // the name shown at opening
  std::string defaultExtension;  // without the dot; added to a typed name that has none
  bool confirmOverwrite = false;  // save only: ask before replacing a file
  // initialDirectory, fileName and the result are host paths (empty initialDirectory: the process's
  // current folder), and a file anywhere on the host may be chosen.
  bool hostPaths = false;
};

// The chosen file, or nothing when the user cancelled.
std::optional<std::string> OpenFileDialog(QWidget* parent, const FileDialogOptions& options);
std::optional<std::string> SaveFileDialog(QWidget* parent, const FileDialogOptions& options);
// The chosen folder, or nothing when the user cancelled.
std::optional<std::string> BrowseForFolder(QWidget* parent, const std::string& title,
                                           const std::string& initialDirectory = {});

// Turns a '|' filter into Qt's name filters ("Uvo File (*.uvo)").
std::string QtNameFilters(const std::string& filter);

}  // namespace ui
