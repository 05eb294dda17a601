/*
 * Builds a window with two views side by side in a splitter, attaches both to the window and moves
 * the focus between them. The constructor sends both pane commands to one handler, and the first
 * show sets the pane widths.
 */
#include "child_frame.h"

#include <QSplitter>

#include "drive_view.h"
#include "file_view.h"
#include "orvex_resources.h"
#include "quill_doc.h"

namespace orvex {

CChildFrame::CChildFrame(CQuillDoc& document) : CMDIChildWnd(document) {
  setObjectName("CChildFrame");
  splitter_ = new QSplitter(Qt::Horizontal);
  splitter_->setChildrenCollapsible(false);
  // The list first, then the tree before it at its fixed width.
  fileView_ = new CFileView;
  splitter_->addWidget(fileView_);
  driveView_ = new CDriveView;
  splitter_->insertWidget(0, driveView_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  setWidget(splitter_);
  AttachView(driveView_);
  AttachView(fileView_);

  Commands().OnCommand(ID_NEXT_PANE, [this] { FocusOtherPane(); });
  Commands().OnCommand(ID_PREV_PANE, [this] { FocusOtherPane(); });
}

void CChildFrame::showEvent(QShowEvent* event) {
  CMDIChildWnd::showEvent(event);
  // Later shows leave the sizes alone, so a width the user dragged to survives hiding and showing
  // the window.
  if (sized_) return;
  sized_ = true;
  const int total = splitter_->width() - splitter_->handleWidth();
  // A total of 800 gives 192 and 608; the floor of 1 keeps the list's size positive when the total
  // is 192 or less.
  splitter_->setSizes({kDriveViewWidth, std::max(total - kDriveViewWidth, 1)});
}

void CChildFrame::FocusOtherPane() {
  // With two panes, next and previous are the same step. When neither view is active, the tree
  // gets the focus.
  formkit::CView* other = GetActiveView() == driveView_ ? static_cast<formkit::CView*>(fileView_) : driveView_;
  SetActiveView(other);
  other->ViewWidget()->setFocus();
}

}  // namespace orvex
