// The end of every copy, move, delete and new folder: the refresh requests of the documents it
// changed, their views brought up to date, and the peer told by a change code which of its windows
// to refresh.
#pragma once

#include <string>

namespace orvex {

class COrvexApp;

enum class FinishedOperation { DropCopy, DropMove, PasteCopy, PasteCut, TreeDelete, ListDelete, NewFolder };

// The records name the documents by stamp: TargetStamp the one the operation changed (the target
// of a drop or paste, the window of a delete or new folder), SourceStamp a drop's source; a paste
// of a cut takes its source from the clipboard (UseClipboardSource) first. `changedFolder` is the
// folder the peer is told to refresh: the target folder of a drop or paste, the deleted tree
// folder's parent, or the current folder of a list delete or new folder. ChangeCode is 0 after.
void RefreshAfterOperation(COrvexApp& app, FinishedOperation operation, const std::string& changedFolder);

}  // namespace orvex
