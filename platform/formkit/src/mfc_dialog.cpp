/*
 * Runs dialogs laid out in dialog units, with controls found by numeric id. DoModal fills the
 * controls through OnInitDialog and then waits; buttons, keys, accept and reject all pass through
 * SendCommand, which calls OnOK, OnCancel or a registered button handler. OnOK reads the controls
 * back before EndDialog stores the result that DoModal returns. A progress bar that keeps its
 * position within range is here too.
 */
#include "formkit/mfc_dialog.h"

#include <QKeyEvent>
#include <algorithm>

#include "formkit/control_access.h"
#include "formkit/error_boundary.h"
#include "ui/modal.h"

namespace formkit {
namespace {

// The average width and the height of the dialog font (DejaVu Sans at 11 pixels), in pixels.
constexpr int kBaseUnitX = 7;
constexpr int kBaseUnitY = 14;
constexpr char kCommandProperty[] = "formkitCommand";

}  // namespace

// Four horizontal units make one base width, and the division drops the fraction: 50 units give
// 350 / 4 = 87 pixels.
int DialogUnitsToPixelsX(int units) { return units * kBaseUnitX / 4; }
// Eight vertical units make one base height: 14 units give 196 / 8 = 24 pixels.
int DialogUnitsToPixelsY(int units) { return units * kBaseUnitY / 8; }

QRect DialogUnitsToPixels(const QRect& units) {
  return QRect(DialogUnitsToPixelsX(units.x()), DialogUnitsToPixelsY(units.y()), DialogUnitsToPixelsX(units.width()),
               DialogUnitsToPixelsY(units.height()));
}

void DDX_Text(CDataExchange* pDX, UINT id, std::string& value) {
  // One exchange function serves both directions: saving reads the control into value, otherwise
  // value is written to the control.
  if (pDX->m_bSaveAndValidate)
    value = pDX->m_pDlgWnd->GetDlgItemText(id);
  else
    pDX->m_pDlgWnd->SetDlgItemText(id, value);
}

CDialog::CDialog(UINT templateId, QWidget* parent) : QDialog(parent), templateId_(templateId) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  setFont(font);
}

int CDialog::DoModal() {
  ended_ = false;
  endResult_ = IDCANCEL;
  // A failed initialisation returns -1 without showing the dialog.
  if (!RunGuarded(this, [this] { OnInitDialog(); })) return -1;
  const int answered = ui::RunModal(*this, [this] { return exec(); });
  // The result given to EndDialog wins over what exec returned.
  return ended_ ? endResult_ : answered;
}

void CDialog::EndDialog(int result) {
  ended_ = true;
  endResult_ = result;
  QDialog::done(result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(*this, saveAndValidate != FALSE);
  DoDataExchange(&exchange);
  return TRUE;
}

QWidget* CDialog::GetDlgItem(UINT id) const { return Numbered<QWidget>(*this, id); }

std::string CDialog::GetDlgItemText(UINT id) const { return ControlText(*this, ControlName(id)).toStdString(); }

void CDialog::SetDlgItemText(UINT id, const std::string& text) {
  SetControlText(*this, ControlName(id), QString::fromStdString(text));
}

void CDialog::SendCommand(UINT id) {
  RunGuarded(this, [&] {
    // IDOK and IDCANCEL go to their own methods and do not reach buttonHandlers_. Another id
    // without a handler is ignored.
    if (id == static_cast<UINT>(IDOK)) return OnOK();
    if (id == static_cast<UINT>(IDCANCEL)) return OnCancel();
    const auto handler = buttonHandlers_.find(id);
    if (handler != buttonHandlers_.end()) handler->second();
  });
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

QPushButton* CDialog::AddButton(UINT id, const QRect& units, const QString& text, bool defaultButton) {
  auto* button = AddControl<QPushButton>(id, units, text);
  // Otherwise Qt would make a focused button the default by itself.
  button->setAutoDefault(false);
  button->setDefault(defaultButton);  // the look only: this dialog's keys decide what Enter does
  if (defaultButton) defaultCommand_ = id;
  // keyPressEvent reads this property to learn which command the focused button stands for.
  button->setProperty(kCommandProperty, id);
  QObject::connect(button, &QPushButton::clicked, this, [this, id] { SendCommand(id); });
  return button;
}

void CDialog::SetTemplateSize(int widthUnits, int heightUnits) {
  setFixedSize(DialogUnitsToPixelsX(widthUnits), DialogUnitsToPixelsY(heightUnits));
}

void CDialog::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Escape) {
    SendCommand(IDCANCEL);
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // A push button with the focus is the default button for the moment, as in Windows.
    QWidget* focused = focusWidget();
    // A focused widget without the property, such as an edit field, gives an invalid variant, and
    // Enter then sends the default command.
    const QVariant command = focused ? focused->property(kCommandProperty) : QVariant();
    SendCommand(command.isValid() ? command.toUInt() : defaultCommand_);
    return;
  }
  QWidget::keyPressEvent(event);  // not QDialog's: it would end the dialog on its own
}

// Replaces QDialog's own ending so that closing the window also reaches OnCancel. EndDialog calls
// QDialog::done directly, so this does not call itself again.
void CDialog::reject() { SendCommand(IDCANCEL); }

void CDialog::accept() { SendCommand(IDOK); }

CProgressCtrl::CProgressCtrl(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

void CProgressCtrl::SetRange(int lower, int upper) {
  const int position = value();
  setRange(lower, upper);
  // Qt resets the bar when its value falls outside a new range; the old position is moved to the
  // nearest end instead. Needs lower <= upper.
  setValue(std::clamp(position, lower, upper));
}

int CProgressCtrl::SetStep(int step) {
  const int previous = step_;
  step_ = step;
  return previous;
}

int CProgressCtrl::StepIt() {
  const int previous = value();
  int next = previous + step_;
  // Stepping past the end starts over: in 0 to 100, position 95 with step 10 gives 105 and so
  // becomes 0.
  setValue(next > maximum() ? minimum() : next);
  return previous;
}

int CProgressCtrl::SetPos(int position) {
  const int previous = value();
  // Clamped because QProgressBar ignores a value outside its range, which would leave the old
  // position standing.
  setValue(std::clamp(position, minimum(), maximum()));
  return previous;
}

}  // namespace formkit
