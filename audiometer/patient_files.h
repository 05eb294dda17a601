// Patient files ("*.uvo"): the rules for their names, the file dialogs that choose them and the
// recent list kept in the SettingsWorkbook. Names are host paths.
#pragma once

#include <QString>

#include "spreadsheet/f1book.h"
#include "ui/file_dialogs.h"

namespace uvo {

inline constexpr short kPatientFileType = 2;
inline constexpr char kPatientExtension[] = ".uvo";

// The recent list: SettingsWorkbook row 2, newest first in columns 1 to 4 (the four menu items),
// column 5 keeping the name pushed out of them.
inline constexpr int kRecentRow = 2;
inline constexpr int kRecentItems = 4;
inline constexpr int kRecentSlots = 5;

ui::FileDialogOptions SaveDialogOptions(const QString& saveName);
ui::FileDialogOptions OpenDialogOptions(const QString& folderOf);

// True for an existing regular file (or a link to one): a folder, FIFO or device is no patient
// file and is never opened.
bool PatientFileExists(const QString& path);

// `path` made absolute against the current folder, "." and ".." resolved.
QString AbsolutePath(const QString& path);

// Why the host cannot hold `path` (a name or the whole path too long), or the empty text.
QString PathProblem(const QString& path);

// Where Save writes for a name: the name itself when it is an existing file or already ends in
// ".uvo" (any case), else the name with ".uvo" appended. `problem` tells why nothing can be written
// there (a folder or device stands at the name, or the name is too long); empty when it can.
struct SaveTarget {
  QString path;
  QString problem;
};
SaveTarget SaveTargetFor(const QString& name);

// Pushes `path` onto the head of the recent list; the fifth name falls out.
void PushRecentFile(TF1Book& settings, const QString& path);
// The path of recent item `item` (1 to 4); the empty text for an empty slot.
QString RecentFile(const TF1Book& settings, int item);

}  // namespace uvo
