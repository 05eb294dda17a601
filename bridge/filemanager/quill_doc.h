// CQuillDoc: the document of one machine window, the side it shows and the requests and links its
// two views share.
#pragma once

#include <string>

#include "formkit/mfc_doc_view.h"
#include "win32/types.h"

namespace orvex {

class CDriveView;
class CFileView;

class CQuillDoc : public formkit::CDocument {
 public:
  CQuillDoc();

  BOOL OnNewDocument() override;
  void OnCloseDocument() override;
  // Offers a command to every view but `except`; the first that takes it ends the round.
  bool RouteCmdToAllViews(formkit::CView* except, UINT id, formkit::CmdMode mode, formkit::CCmdUI* ui) override;

  LONG Side = 0;
  LONG RefreshPending = 0;
  LONG SelectChildRequest = 0;
  LONG PeerRequest = 0;
  LONG RefreshSource = 0;
  LONG RefreshTarget = 0;
  // The folder that holds the source of the last operation from this window ("" for a drive root).
  std::string SourceParentPath;
  std::string CurrentPath;
  // Tells documents apart within this run: unique per document, never sent to the peer.
  LONG Stamp = 0;
  DWORD CdromMask = 0;
  DWORD FloppyMask = 3;  // A: and B:
  CDriveView* DriveView = nullptr;
  CFileView* FileView = nullptr;
};

// The next document stamp of this process.
LONG NextDocumentStamp();

}  // namespace orvex
