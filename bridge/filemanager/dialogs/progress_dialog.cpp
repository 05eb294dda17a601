/*
 * Shows the progress of a file operation and takes the user's wish to cancel it. The total must be
 * set first, as it gives the divisor for percentages; each item or block then updates the bar and
 * adds its bytes to the running count. Cancelling does not close the dialog: it sets flags in the
 * shared operation state and leaves the window up.
 */
#include "dialogs/progress_dialog.h"

#include <QCloseEvent>
#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "dialogs/animation_control.h"
#include "dialogs/dialog_controls.h"
#include "formkit/controls.h"
#include "formkit/wait_cursor.h"
#include "operation_state.h"

namespace orvex {
namespace {

constexpr QSize kDialogSize(330, 120);
constexpr QRect kAnimationPlace(10, 8, 310, 42);
constexpr QRect kItemText(10, 54, 310, 18);
constexpr QRect kCancelButton(245, 84, 75, 26);

QString Plain(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string AfterLastBackslash(const std::string& path) {
  const auto slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LastFolderName(const std::string& path) {
  const auto slash = path.rfind('\\');
  return AfterLastBackslash(slash == std::string::npos ? path : path.substr(0, slash));
}

ProgressDialog::ProgressDialog(OperationState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName("ProgressDialog");
  setWindowTitle("Transfering");
  setFixedSize(kDialogSize);
  setModal(false);
  // Must follow setModal(false), which would set the modality back to none; the dialog ends up
  // application-modal.
  setWindowModality(Qt::ApplicationModal);

  auto* place = MakeNumbered<QFrame>(this, IDC_ANIMATION_PLACE, kAnimationPlace);
  MakeNumbered<formkit::Label>(this, IDC_ITEM, kItemText);
  MakeNumbered<formkit::Label>(this, IDC_SOURCE_FOLDER, kItemText)->hide();
  MakeNumbered<formkit::Label>(this, IDC_DESTINATION, kItemText)->hide();
  cancel_ = MakeNumbered<QPushButton>(this, IDC_CANCEL, kCancelButton, QString("Cancel"));
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });

  // The bar spans from the left margin to short of Cancel, a little slimmer than the button.
  const QRect c = cancel_->geometry();
  // With Cancel at 245, the bar runs from 10 for 215 pixels and ends 20 short of the button.
  bar_ = MakeNumbered<QProgressBar>(this, IDC_PROGRESS_BAR,
                                    QRect(10, c.top() + 2, c.left() - 20 - 10, c.height() - 4));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);

  animation_ = MakeNumbered<AnimationControl>(this, IDC_ANIMATION, place->geometry());
}

QString ProgressDialog::Text(UINT id) const {
  auto* label = Numbered<formkit::Label>(*this, id);
  return label ? label->text() : QString();
}

int ProgressDialog::Percentage() const {
  // A total under 100 gives a divisor of 0, which counts as complete and avoids dividing by zero.
  const DWORD percentage = divisor_ == 0 ? 100 : bytesDone_ / divisor_;
  // The cap is needed because the divisor is rounded down: a total of 150 gives 1, so 120 bytes
  // would come out as 120 percent.
  return static_cast<int>(std::min<DWORD>(percentage, 100));
}

bool ProgressDialog::SkippingOlder() const { return state_.NewerMode && !state_.SourceIsNewer; }

// Bytes per percent: 250000 gives 2500, so 50000 bytes done are 20 percent. Dividing the total
// avoids multiplying the byte count by 100, which could overflow a DWORD.
void ProgressDialog::SetProgressTotal(DWORD total) { divisor_ = total / 100; }

void ProgressDialog::AdvanceProgress(DWORD bytes) {
  // Taken before the new bytes are added, so the bar shows the progress up to this block and
  // trails it by one call.
  lastPercentage_ = Percentage();
  bar_->setValue(lastPercentage_);
  bytesDone_ += bytes;
}

void ProgressDialog::SetProgressItem(const std::string& name, const std::string& source,
                                     const std::string& destination, DWORD size, bool counted) {
  formkit::ShowWaitCursorBriefly();
  // An uncounted item only brings up the wait cursor; texts, bar and byte count stay unchanged.
  if (!counted) return;
  const int percentage = Percentage();
  if (!SkippingOlder()) bar_->setValue(percentage);
  lastPercentage_ = percentage;
  // Added for skipped older files too, so the percentage still moves towards the total although
  // the bar and name are not updated for them.
  bytesDone_ += size;
  auto* item = Numbered<formkit::Label>(*this, IDC_ITEM);
  item->setText(QString());
  if (!SkippingOlder()) item->setText(Plain(AfterLastBackslash(name)));
  Numbered<formkit::Label>(*this, IDC_SOURCE_FOLDER)->setText(Plain(LastFolderName(source)));
  Numbered<formkit::Label>(*this, IDC_DESTINATION)->setText(Plain(AfterLastBackslash(destination)));
}

void ProgressDialog::PlayAnimation(UINT resource) {
  animation_->Stop();
  animation_->Close();
  animation_->Open(resource);
}

void ProgressDialog::OnCancel() {
  animation_->Stop();
  setWindowTitle("Cancelling");
  Numbered<formkit::Label>(*this, IDC_ITEM)->setText("File transfer cancelling. Please wait ...");
  // Also marks that cancelling has begun, which reject checks.
  cancel_->setEnabled(false);
  state_.UserCancelled = 1;
  state_.CancelFlag = 1;
}

void ProgressDialog::reject() {
  // Escape and the close box act as Cancel, but only once; QDialog's own reject is not called, so
  // the dialog stays open.
  if (cancel_->isEnabled()) OnCancel();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  // Keeps the window from closing while the operation winds down.
  event->ignore();
  reject();
}

}  // namespace orvex
