// Open, save and folder dialogs: scripted in tests, QFileDialog in a session.
#include "ui/file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <filesystem>

#include "file_dialog_setup.h"
#include "interception.h"
#include "ui/dialog_script.h"
#include "ui/message_box.h"
#include "win32/files.h"
#include "win32/host_paths.h"
#include "win32/machine.h"
#include "win32/paths.h"

namespace ui {
namespace {

// Keeps empty parts, which QtNameFilters relies on to see a trailing "||": splitting "a||" at '|'
// gives "a", "" and "". An empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// A chosen host path as a Windows path, or nothing (told to the user) when it lies off the machine.
std::optional<std::string> chosenWindowsPath(QWidget* parent, const QString& hostPath) {
  // An empty path means nothing was chosen, so no warning is shown for it. The caller gets the
  // same empty result for a path off the machine.
  if (hostPath.isEmpty()) return std::nullopt;
  auto windowsPath = win32::WindowsPathOf(hostPath.toStdString());
  if (!windowsPath)
    MessageBox(parent, hostPath.toStdString() + "\nlies outside the drives of this machine.", "Files",
               MB_OK | MB_ICONWARNING);
  return windowsPath;
}

std::optional<std::string> runFileDialog(QWidget* parent, DialogKind kind, const FileDialogOptions& options) {
  ShownDialog shown;
  shown.kind = kind;
  shown.caption = options.title;
  shown.file = options;
  // A scripted path is returned as it stands, with no conversion or check, so the script must give
  // it in the form the caller expects. An empty one means cancelled.
  if (auto answer = detail::Intercept(shown)) return answer->path;

  QFileDialog dialog(parent, QString::fromStdString(options.title));
  detail::SetUpFileDialog(dialog, kind, options);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // With hostPaths the caller wants the path of the underlying system, so the mapping to a drive
  // and its warning are skipped.
  if (options.hostPaths) return dialog.selectedFiles().front().toStdString();
  return chosenWindowsPath(parent, dialog.selectedFiles().front());
}

// Leaves out what the machine's file layer marks hidden, as a Windows file dialog does.
class HiddenEntryFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // With another kind of source model there is no file path to look up, so the row stays.
    if (!files) return true;
    const QString path = files->filePath(files->index(row, 0, parent));
    const DWORD attributes = win32::HostGetFileAttributes(std::filesystem::path(QFile::encodeName(path).toStdString()));
    // The invalid value has all bits set, the hidden bit included, so it must be ruled out first;
    // an entry whose attributes can't be read stays listed. Attributes of 0x22, archive and
    // hidden, leave the entry out.
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN) == 0;
  }
};

}  // namespace

namespace detail {

void SetUpFileDialog(QFileDialog& dialog, DialogKind kind, const FileDialogOptions& options) {
  // The listing is filtered through a model of our own, which only Qt's own dialog takes.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Parented to the dialog, which deletes it.
  dialog.setProxyModel(new HiddenEntryFilter(&dialog));
  if (options.hostPaths) {
    dialog.setDirectory(options.initialDirectory.empty() ? QDir::currentPath()
                                                         : QString::fromStdString(options.initialDirectory));
  } else {
    const std::string start =
        options.initialDirectory.empty() ? win32::Machine::current().currentDirectory() : options.initialDirectory;
    // A start folder that does not resolve is no error: the dialog keeps the folder it already
    // has.
    if (auto folder = win32::ResolvePath(start)) dialog.setDirectory(QString::fromStdString(folder->string()));
  }
  switch (kind) {
    case DialogKind::Open: dialog.setFileMode(QFileDialog::ExistingFile); break;
    case DialogKind::Save:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      // Qt's option is the negative of ours, hence the "not".
      dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
      break;
    default:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  if (!options.filter.empty())
    dialog.setNameFilters(QString::fromStdString(QtNameFilters(options.filter)).split(QStringLiteral(";;")));
  if (!options.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(options.defaultExtension));
  // Comes after setDirectory, since selecting a whole host path moves the dialog to that file's
  // folder and a later setDirectory would undo it. In "C:\DATA\a.uvo" the last backslash is at 7,
  // so the name starts at 8; with no backslash npos + 1 wraps to 0 and the whole text is kept.
  if (!options.fileName.empty()) {
    // A host path is given whole (its folder opens); of a Windows path only the name is shown.
    const std::string name = options.hostPaths ? options.fileName
                                               : options.fileName.substr(options.fileName.find_last_of('\\') + 1);
    dialog.selectFile(QString::fromStdString(name));
  }
}

}  // namespace detail

std::string QtNameFilters(const std::string& filter) {
  const auto parts = split(filter, '|');
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;  // a trailing "||" ends the list
    std::string patterns;
    for (const auto& pattern : split(parts[i + 1], ';'))
      if (!pattern.empty()) patterns += (patterns.empty() ? "" : " ") + pattern;
    if (!out.empty()) out += ";;";
    out += parts[i] + " (" + patterns + ")";
  }
  return out;
}

std::optional<std::string> OpenFileDialog(QWidget* parent, const FileDialogOptions& options) {
  return runFileDialog(parent, DialogKind::Open, options);
}

std::optional<std::string> SaveFileDialog(QWidget* parent, const FileDialogOptions& options) {
  return runFileDialog(parent, DialogKind::Save, options);
}

std::optional<std::string> BrowseForFolder(QWidget* parent, const std::string& title,
                                           const std::string& initialDirectory) {
  FileDialogOptions options;
  options.title = title;
  options.initialDirectory = initialDirectory;
  return runFileDialog(parent, DialogKind::Folder, options);
}

}  // namespace ui
