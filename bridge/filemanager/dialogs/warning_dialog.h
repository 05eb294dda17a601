// The list of the files an operation could not copy, in the order they failed, with a closing line
// for those beyond the room of the list. It beeps when it opens; long paths scroll sideways.
#pragma once

#include <QDialog>

#include "win32/types.h"

class QListWidget;

namespace orvex {

class FailedFileList;

class WarningDialog : public QDialog {
 public:
  static constexpr UINT IDC_FILES = 1032;

  explicit WarningDialog(const FailedFileList& failed, QWidget* parent = nullptr);

  QListWidget* Files() const { return files_; }
  // The width the list scrolls over: its widest line's text width, as of the last paint.
  int HorizontalExtent() const { return extent_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateHorizontalExtent();

  QListWidget* files_;
  int extent_ = 0;
  bool opened_ = false;
};

}  // namespace orvex
