// CChildFrame: a machine window, split into the drive tree (left, 192 pixels) and the file list.
// A command the active view does not take is offered to the other view, so both answer the menu
// commands whichever has the focus.
#pragma once

#include "formkit/mfc_frames.h"

class QSplitter;

namespace orvex {

class CDriveView;
class CFileView;
class CQuillDoc;

class CChildFrame : public formkit::CMDIChildWnd {
 public:
  static constexpr int kDriveViewWidth = 192;

  explicit CChildFrame(CQuillDoc& document);

  CDriveView* DriveView() const { return driveView_; }
  CFileView* FileView() const { return fileView_; }
  QSplitter* Splitter() const { return splitter_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // F6 and Shift+F6: the focus to the other pane.
  void FocusOtherPane();

  QSplitter* splitter_;
  CDriveView* driveView_;
  CFileView* fileView_;
  bool sized_ = false;
};

}  // namespace orvex
