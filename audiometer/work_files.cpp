/*
 * Creates, hides and deletes the work files, with each path built from the folder and a fixed
 * name.
 */
#include "work_files.h"

#include "formkit/picture.h"
#include "win32/host_paths.h"

namespace uvo {
namespace {

// Plain concatenation, so appDir must end with a separator: "/w/" gives "/w/ARL.bmp", but "/w"
// gives "/wARL.bmp".
std::filesystem::path HostPath(const QString& appDir, const char* name) {
  return std::filesystem::path((appDir + QString::fromUtf8(name)).toStdString());
}

}  // namespace

void DeleteWorkFiles(const QString& appDir) {
  for (const char* name : kWorkBitmapNames) {
    if (win32::HostFileExists(HostPath(appDir, name))) win32::HostDeleteFile(HostPath(appDir, name));
  }
  if (win32::HostFileExists(HostPath(appDir, kTemplateName))) win32::HostDeleteFile(HostPath(appDir, kTemplateName));
}

void WriteWorkBitmap(const QString& appDir, const char* name, const formkit::Picture& picture) {
  const auto path = HostPath(appDir, name);
  // Whatever already has the name is kept, not overwritten.
  if (win32::HostPathExists(path)) return;
  try {
    // Only PictureError is absorbed; other exceptions reach the caller.
    picture.SaveToBmp(QString::fromStdString(path.string()));
  } catch (const formkit::PictureError&) {
    // A folder that refuses the file loses nothing: the picture stays in memory.
  }
}

void HideWorkFile(const QString& appDir, const char* name) {
  win32::HostSetFileAttributes(HostPath(appDir, name), FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace uvo
