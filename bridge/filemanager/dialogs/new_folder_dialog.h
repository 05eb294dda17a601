// The name prompt for a new folder. It refuses a name with a character Windows cannot hold, or one
// a row of the document's file list already has (the caller supplies that check), and stays open.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "win32/types.h"

namespace orvex {

class NewFolderDialog : public QDialog {
 public:
  static constexpr UINT IDC_FOLDER = 1013;
  static constexpr UINT IDC_NAME = 1011;
  // The characters a name may not hold, in the order the refusal lists them.
  static constexpr const char* kForbidden = "\\/:*?\"<>|";

  using NameTaken = std::function<bool(const std::string& name)>;

  NewFolderDialog(std::string folder, std::string proposal, NameTaken nameTaken, QWidget* parent = nullptr);

  // The folder as shown, ending in a backslash.
  const std::string& Folder() const { return folder_; }
  // The accepted name.
  const std::string& Name() const { return name_; }

  // The refusal of a name with a forbidden character.
  static std::string ForbiddenCharactersText();

  // OK: checks the name first.
  void accept() override;

 private:
  std::string folder_;
  std::string name_;
  NameTaken nameTaken_;
};

}  // namespace orvex
