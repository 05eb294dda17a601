// Small documents, views and frames for the tests of the MFC-style glue.
#pragma once

#include <QSplitter>
#include <QWidget>
#include <string>
#include <vector>

#include "formkit/mfc_doc_view.h"
#include "formkit/mfc_frames.h"

namespace formkit::testing {

// A view that records what happened to it into a shared log.
class LogView : public QWidget, public CView {
 public:
  LogView(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {
    setObjectName(QString::fromStdString(name_));
    setFocusPolicy(Qt::StrongFocus);
  }
  ~LogView() override { log_.push_back(name_ + " deleted"); }

  QWidget* ViewWidget() override { return this; }
  void OnInitialUpdate() override { log_.push_back(name_ + " initial update"); }
  void OnUpdate(CView*, LPARAM hint, const std::string* pathHint) override {
    log_.push_back(name_ + " update " + std::to_string(hint) + (pathHint ? " " + *pathHint : ""));
  }
  void OnDestroy() override { log_.push_back(name_ + " destroy"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// Offers commands to its other views, as the file manager's document does.
class RoutingDocument : public CDocument {
 public:
  explicit RoutingDocument(std::vector<std::string>& log) : log_(log) {}
  ~RoutingDocument() override { log_.push_back("document deleted"); }

  bool RouteCmdToAllViews(CView* except, UINT id, CmdMode mode, CCmdUI* ui) override {
    for (CView* view : Views())
      if (view != except && view->OnCmdMsg(id, mode, ui)) return true;
    return false;
  }
  void OnCloseDocument() override {
    log_.push_back("close document");
    CDocument::OnCloseDocument();
  }

 private:
  std::vector<std::string>& log_;
};

// A child frame split into two LogViews, "left" and "right".
inline CMDIChildWnd* MakeSplitFrame(CDocument& document, CMDIFrameWnd& mainFrame, std::vector<std::string>& log) {
  auto* frame = new CMDIChildWnd(document);
  auto* splitter = new QSplitter(Qt::Horizontal);
  auto* left = new LogView("left", log);
  auto* right = new LogView("right", log);
  splitter->addWidget(left);
  splitter->addWidget(right);
  frame->setWidget(splitter);
  frame->AttachView(left);
  frame->AttachView(right);
  mainFrame.AddChildFrame(frame);
  return frame;
}

inline LogView* ViewNamed(CMDIChildWnd& frame, const std::string& name) {
  for (CView* view : frame.Views())
    if (auto* log = dynamic_cast<LogView*>(view); log && log->objectName().toStdString() == name) return log;
  return nullptr;
}

}  // namespace formkit::testing
