/*
 * Builds the copying dialog, which has two faces in one window: the progress bars with a Cancel
 * button, and a panel above them with the finished text and OK. Whoever opens the dialog hides the
 * panel first, and showing it again covers the progress controls. Cancel reaches the copying code
 * only through the flag that CancelRequested points to.
 */
#include "norvalis/cppromsg.h"

#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <array>

#include "formkit/catalogue.h"
#include "formkit/error_boundary.h"
#include "norvalis/dialog_style.h"

namespace norvalis {
namespace {

using formkit::ControlKind;

// Panel1 comes last: it lies above the progress controls.
const std::array kControls = {
    formkit::ControlEntry{"Label1", ControlKind::Label, {}, {40, 12, 310, 16}, "Label1"},
    formkit::ControlEntry{"Label2", ControlKind::Label, {}, {40, 33, 310, 16}, "Label2"},
    formkit::ControlEntry{"ProgressBar1", ControlKind::ProgressBar, {}, {8, 54, 289, 11}},
    formkit::ControlEntry{"Button1", ControlKind::Button, {}, {312, 64, 45, 22}, "Cancel"},
    formkit::ControlEntry{"ProgressBar2", ControlKind::ProgressBar, {}, {8, 80, 289, 11}},
    formkit::ControlEntry{"Panel1", ControlKind::Panel, {}, {0, 0, 362, 100}},
    formkit::ControlEntry{"Label3", ControlKind::Label, "Panel1", {136, 24, 200, 16}, "File copy is finished..."},
    formkit::ControlEntry{"BitBtn1", ControlKind::Button, "Panel1", {144, 56, 75, 25}, "OK"},
};

}  // namespace

TForm3::TForm3(QWidget* parent) : NoticeForm(parent) {
  setObjectName("Form3");
  setWindowTitle("Copying.....");
  formkit::BuildControls(*this, kControls);
  Label1 = findControl<formkit::Label>("Label1");
  Label2 = findControl<formkit::Label>("Label2");
  ProgressBar1 = findControl<QProgressBar>("ProgressBar1");
  Button1 = findControl<QPushButton>("Button1");
  ProgressBar2 = findControl<QProgressBar>("ProgressBar2");
  Panel1 = findControl<QFrame>("Panel1");
  Label3 = findControl<formkit::Label>("Label3");
  BitBtn1 = findControl<QPushButton>("BitBtn1");
  // Qt child widgets are transparent by default, so without its own background the panel would let
  // the progress controls show through.
  Panel1->setAutoFillBackground(true);
  Button1->setFocusPolicy(Qt::ClickFocus);  // no tab stop
  for (QProgressBar* bar : {ProgressBar1, ProgressBar2}) bar->setRange(0, 100);
  formkit::Connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  formkit::Connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  // The same size as Panel1, so the panel covers the whole client area when shown.
  MakeStayOnTopNotice(*this, QSize(362, 100));
}

// Only sets the flag and leaves the dialog open. With no flag attached the click has no effect.
void TForm3::Button1Click() {
  if (CancelRequested) *CancelRequested = true;
}

void TForm3::BitBtn1Click() {
  Show();
  // Label3 and BitBtn1 are children of the panel and disappear with it, which leaves the progress
  // controls uncovered for the next copy.
  Panel1->hide();
  Close();
}

}  // namespace norvalis
