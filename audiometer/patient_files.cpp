/*
 * Decides what a patient file may be called, where a save goes and what the dialogs offer.
 * SaveTargetFor completes the typed name, checks its length through PathProblem and then looks at
 * what stands on the disk, reporting an obstacle as text in `problem`. The recent list lives in
 * one row of the settings workbook, and no state is kept here.
 */
#include "patient_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <filesystem>

#include "win32/host_paths.h"

namespace uvo {
namespace {

std::filesystem::path Host(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

}  // namespace

ui::FileDialogOptions SaveDialogOptions(const QString& saveName) {
  ui::FileDialogOptions options;
  options.title = "Save Uvo File";
  options.filter = "Uvo File|*.uvo";
  options.fileName = saveName.toStdString();
  options.confirmOverwrite = false;  // replacing a chosen file is what the user asked for
  options.hostPaths = true;
  return options;
}

ui::FileDialogOptions OpenDialogOptions(const QString& folderOf) {
  ui::FileDialogOptions options;
  options.title = "Open Uvo File";
  options.filter = "Uvo File|*.uvo|All Files|*";
  if (!folderOf.isEmpty()) options.initialDirectory = QFileInfo(folderOf).absolutePath().toStdString();
  options.hostPaths = true;
  return options;
}

bool PatientFileExists(const QString& path) { return !path.isEmpty() && win32::HostFileExists(Host(path)); }

QString AbsolutePath(const QString& path) { return QDir::cleanPath(QDir::current().absoluteFilePath(path)); }

QString PathProblem(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  // Lengths are counted in encoded bytes, not characters. PATH_MAX includes the closing null and
  // NAME_MAX does not, hence >= here and > below.
  if (bytes.size() >= PATH_MAX) return QStringLiteral("The path %1 is too long for this system.").arg(path);
  for (const QByteArray& part : bytes.split('/')) {
    if (part.size() > NAME_MAX) return QStringLiteral("A name in %1 is too long for this system.").arg(path);
  }
  return {};
}

SaveTarget SaveTargetFor(const QString& name) {
  SaveTarget target;
  const bool keptAsTyped = PatientFileExists(name) || name.endsWith(QLatin1String(kPatientExtension), Qt::CaseInsensitive);
  target.path = keptAsTyped ? name : name + QLatin1String(kPatientExtension);
  target.problem = PathProblem(target.path);
  if (!target.problem.isEmpty()) return target;
  // The typed name is looked at too: a folder "A" blocks the save even when "A.uvo" is free.
  for (const QString& path : {name, target.path}) {
    if (win32::HostPathExists(Host(path)) && !PatientFileExists(path)) {
      target.problem = QStringLiteral("%1 is a folder or a device, not a patient file.").arg(path);
      break;
    }
  }
  return target;
}

void PushRecentFile(TF1Book& settings, const QString& path) {
  // Runs from the right so that each cell is read before it is overwritten: a b c d e becomes p a
  // b c d.
  for (int column = kRecentSlots; column > 1; --column) {
    settings.SetCellText(kRecentRow, column, settings.GetCellText(kRecentRow, column - 1));
  }
  settings.SetCellText(kRecentRow, 1, path);
}

QString RecentFile(const TF1Book& settings, int item) { return settings.GetCellText(kRecentRow, item); }

}  // namespace uvo
