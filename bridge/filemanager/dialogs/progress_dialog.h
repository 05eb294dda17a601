// The modeless progress dialog of a running operation: the item being copied, a bar of the bytes
// done and an animation. While shown it is application-modal, so that of all input only its Cancel
// gets through while the operation pumps messages. Cancel does not close it: the operation stops
// at its next test and then closes it.
#pragma once

#include <QDialog>
#include <string>

#include "win32/types.h"

class QCloseEvent;
class QProgressBar;
class QPushButton;

namespace formkit {
class Label;
}

namespace orvex {

class AnimationControl;
struct OperationState;

class ProgressDialog : public QDialog {
 public:
  // Control numbers.
  static constexpr UINT IDC_ITEM = 1000;
  static constexpr UINT IDC_SOURCE_FOLDER = 1001;
  static constexpr UINT IDC_DESTINATION = 1002;
  static constexpr UINT IDC_ANIMATION_PLACE = 1021;
  static constexpr UINT IDC_PROGRESS_BAR = 134;
  static constexpr UINT IDC_ANIMATION = 135;

  explicit ProgressDialog(OperationState& state, QWidget* parent = nullptr);

  // Bytes of the whole operation.
  void SetProgressTotal(DWORD total);
  // `bytes` more are done; the bar shows the share done before them.
  void AdvanceProgress(DWORD bytes);
  // The item about to be copied; `counted` items move the bar by their size.
  void SetProgressItem(const std::string& name, const std::string& source, const std::string& destination,
                       DWORD size, bool counted);
  void PlayAnimation(UINT resource);
  // The Cancel button.
  void OnCancel();

  QProgressBar* Bar() const { return bar_; }
  AnimationControl* Animation() const { return animation_; }
  QString Text(UINT id) const;

 protected:
  // Escape and the close box are the Cancel button.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The share done, 0 to 100: full when the total was below 100 bytes.
  int Percentage() const;
  bool SkippingOlder() const;

  OperationState& state_;
  QPushButton* cancel_;
  QProgressBar* bar_;
  AnimationControl* animation_;
  DWORD bytesDone_ = 0;
  DWORD divisor_ = 0;
  int lastPercentage_ = 0;
};

// The part of `path` after its last backslash; all of it when it has none.
std::string AfterLastBackslash(const std::string& path);
// The name of the folder that holds `path`: the part of its folder after the folder's last backslash.
std::string LastFolderName(const std::string& path);

}  // namespace orvex
