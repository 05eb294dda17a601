// The two notices: Locking, shown while the peer runs an operation, and Info, shown by the
// driver-disk maker. Both modeless.
#pragma once

#include <QDialog>
#include <string>

#include "win32/types.h"

namespace orvex {

class LockingDialog : public QDialog {
 public:
  static constexpr UINT IDC_TEXT = 1004;
  explicit LockingDialog(QWidget* parent = nullptr);
};

class InfoDialog : public QDialog {
 public:
  static constexpr UINT IDC_TEXT = 1022;
  explicit InfoDialog(QWidget* parent = nullptr);
  void SetText(const std::string& text);
};

}  // namespace orvex
