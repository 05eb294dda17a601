#include "formkit/mfc_app.h"

namespace formkit {

// Documents still open are deleted without their OnCloseDocument: that may reach parts of the
// program already destroyed. A program closes them itself while it still stands.
CWinApp::~CWinApp() {
  mainFrame_.reset();
  templates_.clear();
}

void CWinApp::SetMainFrame(std::unique_ptr<CMDIFrameWnd> frame) {
  mainFrame_ = std::move(frame);
  if (mainFrame_) mainFrame_->SetApplicationTarget(this);
}

void CWinApp::AddDocTemplate(std::unique_ptr<CMultiDocTemplate> docTemplate) {
  templates_.push_back(std::move(docTemplate));
}

CMultiDocTemplate* CWinApp::FirstDocTemplate() const { return templates_.empty() ? nullptr : templates_.front().get(); }

CDocument* CWinApp::OnFileNew() {
  CMultiDocTemplate* docTemplate = FirstDocTemplate();
  if (!docTemplate || !mainFrame_) return nullptr;
  return docTemplate->OpenNewDocument(*mainFrame_);
}

void CWinApp::CloseAllDocuments() {
  for (const auto& docTemplate : templates_) docTemplate->CloseAllDocuments();
}

}  // namespace formkit
