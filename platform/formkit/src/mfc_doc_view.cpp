/*
 * Ties documents to their views and opens and closes them through a template. The template owns
 * its documents, while a document and its views hold plain pointers to each other that each side
 * clears when it goes. OpenNewDocument builds document, frame and views and then shows them;
 * OnCloseDocument destroys the frames first and then has the template delete the document.
 */
#include "formkit/mfc_doc_view.h"

#include <QWidget>
#include <algorithm>

#include "formkit/mfc_frames.h"

namespace formkit {

CView::~CView() {
  if (document_) document_->RemoveView(this);
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, const std::string*) {
  if (QWidget* widget = ViewWidget()) widget->update();
}

CDocument::~CDocument() {
  // A view may outlive its document; with the pointer cleared, its destructor does not call
  // RemoveView on a deleted object.
  for (CView* view : views_) view->document_ = nullptr;
}

BOOL CDocument::OnNewDocument() { return TRUE; }

void CDocument::OnCloseDocument() {
  // Frames returns a list of its own, so the loop holds while DestroyFrame takes views out of
  // views_.
  for (CMDIChildWnd* frame : Frames()) frame->DestroyFrame();
  if (template_) template_->RemoveDocument(this);  // deletes this
}

bool CDocument::RouteCmdToAllViews(CView*, UINT, CmdMode, CCmdUI*) { return false; }

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, const std::string* pathHint) {
  const std::vector<CView*> views = views_;  // a view may close in its update
  for (CView* view : views) {
    // Checked against the live list, since an earlier view's update may have removed this one from
    // the copy. A null sender leaves no view out.
    if (view != sender && std::find(views_.begin(), views_.end(), view) != views_.end())
      view->OnUpdate(sender, hint, pathHint);
  }
}

void CDocument::SetTitle(std::string title) {
  title_ = std::move(title);
  for (CMDIChildWnd* frame : Frames()) frame->setWindowTitle(QString::fromStdString(title_));
}

void CDocument::AddView(CView* view) {
  // Adding a view twice would have it updated twice.
  if (std::find(views_.begin(), views_.end(), view) != views_.end()) return;
  views_.push_back(view);
  view->document_ = this;
}

void CDocument::RemoveView(CView* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
  if (view->document_ == this) view->document_ = nullptr;
}

// Frames are found through the views, so one frame with two views is listed once and a frame
// without views is not listed.
std::vector<CMDIChildWnd*> CDocument::Frames() const {
  std::vector<CMDIChildWnd*> frames;
  for (CView* view : views_) {
    CMDIChildWnd* frame = view->GetParentFrame();
    if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
  }
  return frames;
}

CMultiDocTemplate::CMultiDocTemplate(UINT resourceId, std::string documentStrings, DocumentFactory makeDocument,
                                     FrameFactory makeFrame)
    : resourceId_(resourceId),
      documentStrings_(std::move(documentStrings)),
      makeDocument_(std::move(makeDocument)),
      makeFrame_(std::move(makeFrame)) {}

CMultiDocTemplate::~CMultiDocTemplate() = default;

CDocument* CMultiDocTemplate::OpenNewDocument(CMDIFrameWnd& mainFrame) {
  documents_.push_back(makeDocument_());
  CDocument* document = documents_.back().get();
  document->template_ = this;
  CMDIChildWnd* frame = makeFrame_(*document, mainFrame);
  // The frame and its views already exist here. A refusal takes down the frame first, while its
  // document still lives, and then deletes the document.
  if (!document->OnNewDocument()) {
    if (frame) frame->DestroyFrame();
    RemoveDocument(document);
    return nullptr;
  }
  frame->setWindowTitle(QString::fromStdString(document->GetTitle()));
  // Views get their first content before the frame is shown. The loop runs over a copy because an
  // update may change the list.
  for (CView* view : std::vector<CView*>(document->Views())) view->OnInitialUpdate();
  frame->show();
  frame->MDIActivate();
  return document;
}

std::vector<CDocument*> CMultiDocTemplate::Documents() const {
  std::vector<CDocument*> documents;
  for (const auto& document : documents_) documents.push_back(document.get());
  return documents;
}

void CMultiDocTemplate::CloseAllDocuments() {
  // Works on a copy, since each close can erase an entry from documents_.
  for (CDocument* document : Documents()) document->OnCloseDocument();
}

void CMultiDocTemplate::RemoveDocument(CDocument* document) {
  auto it = std::find_if(documents_.begin(), documents_.end(),
                         [document](const auto& held) { return held.get() == document; });
  if (it == documents_.end()) return;
  // Ownership moves to a local, so the document is deleted at the end of the function, when the
  // list no longer holds it and can be used by code its destructor calls.
  std::unique_ptr<CDocument> gone = std::move(*it);
  documents_.erase(it);
}

}  // namespace formkit
