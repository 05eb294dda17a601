// Documents and views of the MFC-style frames. A document owns its data and knows its views; a
// view is a widget of a child frame that shows the document. A multiple-document template makes a
// new document together with its child frame and views.
//
// Life of a document: the template makes it, makes its frame (which makes the views and adds them),
// runs OnNewDocument, then each view's OnInitialUpdate, then shows the frame. Closing the last
// frame of a document runs OnCloseDocument, which destroys the frames (each view's OnDestroy runs
// and its widget is deleted at once, not later) and then the document itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formkit/mfc_cmd_target.h"
#include "win32/types.h"

class QWidget;

namespace formkit {

class CDocument;
class CMDIChildWnd;
class CMDIFrameWnd;
class CMultiDocTemplate;

class CView : public CCmdTarget {
 public:
  ~CView() override;

  // The widget that shows this view; the view's object itself, for views built on a widget.
  virtual QWidget* ViewWidget() = 0;

  CDocument* GetDocument() const { return document_; }
  CMDIChildWnd* GetParentFrame() const { return frame_; }

  // Once, after the document and all its views exist. By default an update from nobody.
  virtual void OnInitialUpdate();
  // The document changed; `sender` is the view that changed it (none: the document itself).
  // `hint` and `pathHint` say what changed, as the caller of UpdateAllViews passed them.
  virtual void OnUpdate(CView* sender, LPARAM hint, const std::string* pathHint);
  // Just before the view's widget is deleted.
  virtual void OnDestroy() {}

 private:
  friend class CDocument;
  friend class CMDIChildWnd;
  CDocument* document_ = nullptr;
  CMDIChildWnd* frame_ = nullptr;
};

class CDocument : public CCmdTarget {
 public:
  ~CDocument() override;

  // The framework's step of a new document; false cancels the document.
  virtual BOOL OnNewDocument();
  // Destroys every frame that shows the document, then the document: nothing of it may be used
  // after this returns. Overrides do their own work first and call this last.
  virtual void OnCloseDocument();
  // Offers a command to the views other than `except`; the child frame asks this after the active
  // view. None by default.
  virtual bool RouteCmdToAllViews(CView* except, UINT id, CmdMode mode, CCmdUI* ui);

  void UpdateAllViews(CView* sender, LPARAM hint = 0, const std::string* pathHint = nullptr);

  const std::string& GetTitle() const { return title_; }
  // Also the caption of the document's frames.
  void SetTitle(std::string title);

  const std::vector<CView*>& Views() const { return views_; }
  void AddView(CView* view);
  void RemoveView(CView* view);
  // The frames that show this document, in the order of their first view.
  std::vector<CMDIChildWnd*> Frames() const;

  CMultiDocTemplate* GetDocTemplate() const { return template_; }

 private:
  friend class CMultiDocTemplate;
  std::string title_;
  std::vector<CView*> views_;
  CMultiDocTemplate* template_ = nullptr;
};

class CMultiDocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
  // Makes the child frame of a new document in `mainFrame`, with its views added to the document.
  using FrameFactory = std::function<CMDIChildWnd*(CDocument& document, CMDIFrameWnd& mainFrame)>;

  CMultiDocTemplate(UINT resourceId, std::string documentStrings, DocumentFactory makeDocument,
                    FrameFactory makeFrame);
  ~CMultiDocTemplate();
  CMultiDocTemplate(const CMultiDocTemplate&) = delete;
  CMultiDocTemplate& operator=(const CMultiDocTemplate&) = delete;

  UINT ResourceId() const { return resourceId_; }
  const std::string& DocumentStrings() const { return documentStrings_; }

  // A new document in a new frame of `mainFrame`, shown and active; nullptr when OnNewDocument
  // refused it. Documents are never opened from files here.
  CDocument* OpenNewDocument(CMDIFrameWnd& mainFrame);
  std::vector<CDocument*> Documents() const;
  // Runs OnCloseDocument of every document.
  void CloseAllDocuments();

 private:
  friend class CDocument;
  // Deletes `document`; the last step of OnCloseDocument.
  void RemoveDocument(CDocument* document);

  UINT resourceId_;
  std::string documentStrings_;
  DocumentFactory makeDocument_;
  FrameFactory makeFrame_;
  std::vector<std::unique_ptr<CDocument>> documents_;
};

}  // namespace formkit
