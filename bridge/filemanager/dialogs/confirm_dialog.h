// The overwrite and delete prompt. Its question depends on the kind (the number of its string):
// 18 a read-only file to delete, 22 a system file to delete, 23 a file to replace, which also
// offers "Newer". Modal; its result is one of the answers below.
#pragma once

#include <QDialog>
#include <string>

#include "win32/types.h"

namespace orvex {

struct OperationState;

class ConfirmDialog : public QDialog {
 public:
  enum Answer { kYes = 1, kYesToAll = 2, kNo = 3, kCancel = 4, kNewer = 5 };

  static constexpr UINT IDC_QUESTION = 1007;
  static constexpr UINT IDC_YES = 1008;
  static constexpr UINT IDC_YES_TO_ALL = 1006;
  static constexpr UINT IDC_NO = 1009;
  static constexpr UINT IDC_NEWER = 1031;
  static constexpr UINT IDC_CANCEL_ALL = 1010;

  ConfirmDialog(UINT kind, std::string fileName, OperationState& state, QWidget* parent = nullptr);

  // The question of `kind` about `fileName`.
  static std::string QuestionText(UINT kind, const std::string& fileName);

 protected:
  // Escape and the close box answer Cancel.
  void reject() override { done(kCancel); }

 private:
  OperationState& state_;
};

}  // namespace orvex
