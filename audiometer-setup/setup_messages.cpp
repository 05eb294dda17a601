/*
 * Shows the installer's boxes and ties two checks to them. Their results point opposite ways:
 * TellUnusable returns true when the caller must stop, MakeFolderOrTell when it may go on.
 */
#include "setup_messages.h"

#include "formkit/file_routines.h"

namespace audiometer_setup {

int SetupMessageBox(QWidget* parent, std::string_view text, unsigned flags) {
  return ui::MessageBox(parent, text, kProgramName, flags);
}

bool TellUnusable(QWidget* parent, std::string_view what, const std::string& name,
                  const std::optional<std::string>& problem) {
  if (!problem) return false;
  SetupMessageBox(parent, std::string(what) + " \"" + name + "\" cannot be used: " + *problem + ".", MB_OK | MB_ICONWARNING);
  return true;
}

bool MakeFolderOrTell(QWidget* parent, std::string_view what, const std::string& folder) {
  // An empty path counts as a failure and never reaches ForceDirectories.
  if (!folder.empty() && formkit::ForceDirectories(folder)) return true;
  SetupMessageBox(parent, std::string(what) + " \"" + folder + "\" could not be created.", MB_OK | MB_ICONWARNING);
  return false;
}

}  // namespace audiometer_setup
