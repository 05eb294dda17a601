/*
 * Reads the settings workbook at start and turns a workbook error into a user message, after
 * trying to rename the damaged file out of the way.
 */
#include "settings_file.h"

#include <filesystem>

#include "win32/host_paths.h"

namespace uvo {
namespace {

std::filesystem::path Host(const QString& path) { return std::filesystem::path(path.toStdString()); }

constexpr int kSetAsideAttempts = 100;

}  // namespace

std::optional<QString> SetAside(const QString& path) {
  // An occupied name moves on to the next number, but a failed move ends the search.
  for (int n = 1; n <= kSetAsideAttempts; ++n) {
    const QString target = path + QStringLiteral(".damaged") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
    if (win32::HostPathExists(Host(target))) continue;
    if (win32::HostMoveFile(Host(path), Host(target))) return target;
    return std::nullopt;
  }
  return std::nullopt;
}

SettingsLoad LoadSettings(TF1Book& settings, const QString& path) {
  SettingsLoad result;
  // A missing file is no problem: loaded stays false and the message empty.
  if (!win32::HostPathExists(Host(path))) return result;
  try {
    short fileType = 2;
    settings.ReadWorkbook(path, fileType);
    result.loaded = true;
  } catch (const WorkbookError& error) {
    const auto kept = SetAside(path);
    result.setAside = kept.has_value();
    // Filling both placeholders in one arg call keeps a "%1" inside the path from being replaced.
    result.problem = QStringLiteral("The settings file %1 cannot be read (%2). Uvo starts with empty settings")
                         .arg(path, error.reason()) +
                     (kept ? QStringLiteral("; the damaged file is kept as %1.").arg(*kept)
                           : QStringLiteral("; the damaged file could not be moved and is left as it is."));
  }
  return result;
}

}  // namespace uvo
