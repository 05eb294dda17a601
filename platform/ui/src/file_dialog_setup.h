// The Qt file dialog as the layer shows it, set up apart from showing it so tests can look at what
// it lists.
#pragma once

#include "ui/dialog_script.h"
#include "ui/file_dialogs.h"

class QFileDialog;

namespace ui::detail {

// Folder, mode, filters, file name and the listing: entries that carry the hidden attribute of the
// machine's file layer are not offered (nor are the host's dot files).
void SetUpFileDialog(QFileDialog& dialog, DialogKind kind, const FileDialogOptions& options);

}  // namespace ui::detail
