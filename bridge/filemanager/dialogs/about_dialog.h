// The About box: the program's title and version from its settings, and a picture shown only for
// one title.
#pragma once

#include <QDialog>
#include <string>

#include "win32/types.h"

namespace orvex {

class AboutDialog : public QDialog {
 public:
  static constexpr UINT IDC_TITLE = 1016;
  static constexpr UINT IDC_VERSION = 1017;
  static constexpr UINT IDC_NOTICE = 1018;
  static constexpr UINT IDC_PICTURE = 1023;

  AboutDialog(const std::string& title, const std::string& version, QWidget* parent = nullptr);

  // True when the picture belongs with `title`: "TANDREL" in any case.
  static bool ShowsPicture(const std::string& title);
};

}  // namespace orvex
