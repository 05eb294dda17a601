// A temporary machine with a distribution folder "C:\dist\res" holding the copy list's files (each
// one a line naming it), C:\dist as the current folder, and helpers to read what setup left.
#pragma once

#include <functional>
#include <string>

#include "copy_list.h"
#include "testing/ui_test.h"
#include "ui/dialog_script.h"

namespace audiometer_setup {

inline constexpr const char* kDefaultInstall = "C:\\Windows\\Desktop\\Kestra Mk1 Tymp";
inline constexpr const char* kDefaultGroupFolder = "C:\\WINDOWS\\Start Menu\\Programs\\Uvo Program";

class SetupTest : public suite::UiTest {
 protected:
  SetupTest();

  // Puts the distribution files into `workingFolder` + "\res" and makes it the current folder.
  void LayDistribution(const std::string& workingFolder);
  // The bytes of a file by its Windows path (looked up ignoring case); "(missing)" when none.
  std::string Read(const std::string& windowsPath) const;
  bool Exists(const std::string& windowsPath) const;
  void Write(const std::string& windowsPath, const std::string& bytes) const;
  // What a distribution file holds.
  static std::string Content(const std::string& file) { return "new " + file + "\n"; }
  // The message box texts shown so far, in order.
  std::vector<std::string> MessageTexts() const;
};

}  // namespace audiometer_setup
