// Loading the SettingsWorkbook from "uvoset.ini" at start. A damaged file is no reason to stop:
// the program starts with empty settings and the file is set aside under a name of its own, so the
// settings written at the end replace nothing.
#pragma once

#include <QString>
#include <optional>

#include "spreadsheet/f1book.h"

namespace uvo {

struct SettingsLoad {
  bool loaded = false;   // the file existed and was read
  QString problem;       // a damaged file: what to tell the user
  bool setAside = true;  // false while a damaged file still stands at `path`
};

SettingsLoad LoadSettings(TF1Book& settings, const QString& path);

// Moves a damaged settings file to "<path>.damaged" (or "-2", "-3"... when taken); the new name.
std::optional<QString> SetAside(const QString& path);

}  // namespace uvo
