// The application object of an MFC-style program: the last command target of the route, the owner
// of the main frame and of the document templates.
#pragma once

#include <memory>
#include <vector>

#include "formkit/mfc_cmd_target.h"
#include "formkit/mfc_doc_view.h"
#include "formkit/mfc_frames.h"
#include "win32/types.h"

namespace formkit {

class CWinApp : public CCmdTarget {
 public:
  CWinApp() = default;
  ~CWinApp() override;

  virtual BOOL InitInstance() = 0;
  // The program's exit code.
  virtual int ExitInstance() { return 0; }

  CMDIFrameWnd* MainFrame() const { return mainFrame_.get(); }
  // The application owns its main frame and routes the frame's unhandled commands to itself.
  void SetMainFrame(std::unique_ptr<CMDIFrameWnd> frame);

  void AddDocTemplate(std::unique_ptr<CMultiDocTemplate> docTemplate);
  CMultiDocTemplate* FirstDocTemplate() const;
  // The framework's File New: a new document of the first template in the main frame.
  CDocument* OnFileNew();
  void CloseAllDocuments();

 private:
  std::vector<std::unique_ptr<CMultiDocTemplate>> templates_;
  std::unique_ptr<CMDIFrameWnd> mainFrame_;
};

}  // namespace formkit
