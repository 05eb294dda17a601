// FileAccess: the questions before a delete or an overwrite, and clearing attributes after a Yes.
#include "dialogs/confirm_dialog.h"
#include "dialogs/progress_dialog.h"
#include "file_access.h"
#include "file_access_walk.h"
#include "orvex_messages.h"
#include "orvex_resources.h"
#include "remote_commands.h"
#include "win32/windows.h"

namespace orvex {
namespace {

// Asks before a protected file is deleted or an existing one replaced, and turns the answer into
// flags and a result. A yes clears the file's attributes so that the delete or write can follow,
// and a Yes to all is kept for later files. A No differs between the two: ConfirmDelete returns
// FALSE, while ConfirmOverwrite returns TRUE with SkipCurrentFile set, so its caller must test
// that flag too.
constexpr DWORD kClearAttributesPauseMs = 500;

}  // namespace

// A result outside the known answers becomes a cancel, so a dialog that ends without a choice
// never counts as a yes.
int FileAccess::AskConfirm(UINT kind, const std::string& path) {
  ConfirmDialog confirm(kind, AfterLastBackslash(path), state_, context_.promptParent);
  const int answer = RunOrvexDialog(confirm);
  return answer >= ConfirmDialog::kYes && answer <= ConfirmDialog::kNewer ? answer : ConfirmDialog::kCancel;
}

// A local failure is not reported; it shows when the delete or write that follows fails.
void FileAccess::ClearAttributes(LONG side, const std::string& path, DWORD& linkError) {
  linkError = 0;
  if (side == kLocalSide) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return;
  }
  RemoteSetFileAttributes(path, FILE_ATTRIBUTE_NORMAL, linkError);
  if (linkError) Sleep(kClearAttributesPauseMs);
}

// yesToAll refers to the caller's own flag, so read-only and system files each keep a separate Yes
// to all.
BOOL FileAccess::ConfirmDelete(UINT kind, LONG& yesToAll, LONG side, const std::string& path, DWORD& linkError) {
  linkError = 0;
  switch (yesToAll ? ConfirmDialog::kYes : AskConfirm(kind, path)) {
    case ConfirmDialog::kYesToAll: yesToAll = 1; [[fallthrough]];
    case ConfirmDialog::kYes: ClearAttributes(side, path, linkError); return linkError == 0;
    case ConfirmDialog::kNo: return FALSE;
    // Newer means nothing for a delete and ends here as a cancel.
    default: state_.CancelFlag = 1; return FALSE;
  }
}

BOOL FileAccess::ConfirmReadOnlyDelete(LONG side, const std::string& path, DWORD& linkError) {
  return ConfirmDelete(IDS_DELETE_READ_ONLY, YesToAllReadOnly, side, path, linkError);
}

BOOL FileAccess::ConfirmSystemDelete(LONG side, const std::string& path, DWORD& linkError) {
  return ConfirmDelete(IDS_DELETE_SYSTEM, YesToAllSystem, side, path, linkError);
}

BOOL FileAccess::ConfirmOverwrite(LONG side, const std::string& path, const WIN32_FIND_DATAA& sourceRecord,
                                  DWORD& linkError) {
  linkError = 0;
  state_.SkipCurrentFile = 0;
  int answer = ConfirmDialog::kYes;
  // Yes to all is tested before Newer mode, so with both on no times are compared here.
  if (YesToAllOverwrite) {
    answer = ConfirmDialog::kYes;
  } else if (state_.NewerMode) {
    // Answered by the times, compared for this very file.
    if (state_.ComparedDestination != path) {
      // CopyTree has already compared this path, so its verdict is reused; MoveTree has not, and
      // its files are compared here.
      CompareWithDestination(side, sourceRecord, path, linkError);
      if (linkError) return FALSE;
    }
    answer = state_.SourceIsNewer ? ConfirmDialog::kYes : ConfirmDialog::kNo;
  } else {
    answer = AskConfirm(IDS_REPLACE_FILE, path);
    if (answer == ConfirmDialog::kNewer) {
      // The dialog has set Newer mode; this file is the first it decides.
      CompareWithDestination(side, sourceRecord, path, linkError);
      if (linkError) return FALSE;
      answer = state_.SourceIsNewer ? ConfirmDialog::kYes : ConfirmDialog::kNo;
    }
  }
  switch (answer) {
    case ConfirmDialog::kYesToAll: YesToAllOverwrite = 1; [[fallthrough]];
    case ConfirmDialog::kYes: ClearAttributes(side, path, linkError); return linkError == 0;
    case ConfirmDialog::kNo:
      // This flag is reset for the next file, while SkippedAny keeps the record that something was
      // left out.
      state_.SkipCurrentFile = 1;
      state_.SkippedAny = 1;
      return TRUE;
    default: state_.CancelFlag = 1; return FALSE;
  }
}

}  // namespace orvex
