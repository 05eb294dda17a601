/*
 * Finishes an operation from a table whose rows say which change code and path go to the peer,
 * whose refresh flags are raised and which views are updated. RefreshAfterOperation raises the
 * flags on all documents concerned before it updates a view, then notifies the peer and clears
 * ChangeCode. The stamps, sides and parent paths in the app's records must be filled in before the
 * call.
 */
#include "operation_refresh.h"

#include "command/usbcmd.h"
#include "orvex_app.h"
#include "quill_doc.h"

namespace orvex {
namespace {

// A false leaves the document's flag alone, so the target and source parts can add up on one
// document.
struct Requests {
  bool pending, source, target;
};

// The path sent with the refresh request.
enum class SentPath { None, SourceParent, CutParent };
// Which documents have their views updated.
enum class Updates { BothDocuments, TargetThenOtherWithoutHint, TargetOnly };
// Whose refresh requests the source part sets.
enum class SourceDocuments { None, SourceStamp, SourceSide };

// The target part goes to the document that bears TargetStamp, whatever the operation. That is why
// the delete rows put kRefreshSource there.
struct RefreshRow {
  FinishedOperation operation;
  BYTE change;
  SentPath path;
  Requests target;
  SourceDocuments sourceDocuments;
  Requests source;
  Updates updates;
};

constexpr Requests kNone{false, false, false};
constexpr Requests kRefreshTarget{true, false, true};
constexpr Requests kRefreshSource{true, true, false};

constexpr RefreshRow kRows[] = {
    {FinishedOperation::DropCopy, kChangeCopy, SentPath::None, kRefreshTarget, SourceDocuments::None, kNone,
     Updates::TargetThenOtherWithoutHint},
    {FinishedOperation::DropMove, kChangeMove, SentPath::SourceParent, kRefreshTarget, SourceDocuments::SourceStamp,
     {false, true, true}, Updates::TargetThenOtherWithoutHint},
    {FinishedOperation::PasteCopy, kChangeCopy, SentPath::None, kRefreshTarget, SourceDocuments::None, kNone,
     Updates::BothDocuments},
    {FinishedOperation::PasteCut, kChangeMove, SentPath::CutParent, kRefreshTarget, SourceDocuments::SourceSide,
     kRefreshSource, Updates::BothDocuments},
    {FinishedOperation::TreeDelete, kChangeDelete, SentPath::None, kRefreshSource, SourceDocuments::None, kNone,
     Updates::TargetOnly},
    {FinishedOperation::ListDelete, kChangeDelete, SentPath::None, kRefreshSource, SourceDocuments::None, kNone,
     Updates::TargetOnly},
    {FinishedOperation::NewFolder, kChangeNewFolder, SentPath::None, kRefreshTarget, SourceDocuments::None, kNone,
     Updates::TargetOnly},
};

// Every FinishedOperation has its row, so the first row is returned only for a value outside the
// enumeration.
const RefreshRow& RowOf(FinishedOperation operation) {
  for (const RefreshRow& row : kRows)
    if (row.operation == operation) return row;
  return kRows[0];
}

void SetRequests(CQuillDoc& document, const Requests& requests) {
  if (requests.pending) document.RefreshPending = 1;
  if (requests.source) document.RefreshSource = 1;
  if (requests.target) document.RefreshTarget = 1;
}

void UpdateWithOwnPath(CQuillDoc& document) {
  const std::string path = document.CurrentPath;
  document.UpdateAllViews(nullptr, 0, &path);
}

}  // namespace

void RefreshAfterOperation(COrvexApp& app, FinishedOperation operation, const std::string& changedFolder) {
  const RefreshRow& row = RowOf(operation);
  // Comes before the views are updated: while ChangeCode is nonzero, a detach or a peer's quit
  // handled meanwhile does not set CancelFlag.
  app.SetRemoteChange(row.change);

  // Stays null when no document bears TargetStamp; the steps for the target are then skipped and
  // the peer is still told.
  CQuillDoc* target = nullptr;
  for (CQuillDoc* document : app.DocumentSlots)
    if (document && document->Stamp == app.TargetStamp) target = document;
  if (target) SetRequests(*target, row.target);
  for (CQuillDoc* document : app.DocumentSlots) {
    if (!document) continue;
    // A drop finds its source by stamp, a cut by side. In a move within one window the source is
    // also the target, so that document gets both sets of flags.
    const bool isSource = (row.sourceDocuments == SourceDocuments::SourceStamp && document->Stamp == app.SourceStamp) ||
                          (row.sourceDocuments == SourceDocuments::SourceSide && document->Side == app.SourceSide);
    if (isSource) SetRequests(*document, row.source);
  }

  switch (row.updates) {
    case Updates::BothDocuments:
      for (CQuillDoc* document : app.DocumentSlots)
        if (document) UpdateWithOwnPath(*document);
      break;
    case Updates::TargetThenOtherWithoutHint:
      // The target goes first and gets its own path as the hint; the other documents are updated
      // with no hint.
      if (target) UpdateWithOwnPath(*target);
      for (CQuillDoc* document : app.DocumentSlots)
        if (document && document != target) document->UpdateAllViews(nullptr);
      break;
    case Updates::TargetOnly:
      if (target) UpdateWithOwnPath(*target);
      break;
  }

  // Only the two kinds of move send a path, the folder that lost the items. The other operations
  // send an empty one.
  const std::string path = row.path == SentPath::SourceParent ? app.SourceParentPath
                           : row.path == SentPath::CutParent  ? app.CutParentPath
                                                              : std::string();
  // Straight to Command: the peer's refresh is a courtesy, its failure changes nothing here.
  USBCMD_RefreshDirectory(app.ChangeCode, path.c_str(), changedFolder.c_str());
  app.ChangeCode = 0;
}

}  // namespace orvex
