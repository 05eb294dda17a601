/*
 * Builds a 277 by 43 notice with two faces: Label1 asks the user to wait, and Panel1 announces the
 * end of the copy with a button. The constructor creates the controls from a table, fetches them
 * by name and connects the button.
 */
#include "norvalis/rcpmsg.h"

#include <QFont>
#include <QFrame>
#include <QPushButton>
#include <array>

#include "formkit/catalogue.h"
#include "formkit/error_boundary.h"
#include "norvalis/dialog_style.h"

namespace norvalis {
namespace {

using formkit::ControlKind;

// The names must match the findControl calls in the constructor. Panel1 has the size of the whole
// form.
const std::array kControls = {
    formkit::ControlEntry{"Label1", ControlKind::Label, {}, {0, 13, 277, 16}, "Remote file Control ... Please Wait....."},
    formkit::ControlEntry{"Panel1", ControlKind::Panel, {}, {0, 0, 277, 43}},
    formkit::ControlEntry{"Label2", ControlKind::Label, "Panel1", {16, 13, 150, 16}, "File copy is finished.."},
    formkit::ControlEntry{"BitBtn1", ControlKind::Button, "Panel1", {190, 9, 75, 25}, "OK"},
};

}  // namespace

TForm4::TForm4(QWidget* parent) : NoticeForm(parent) {
  setObjectName("Form4");
  setWindowTitle("Remote Copying");
  formkit::BuildControls(*this, kControls);
  Label1 = findControl<formkit::Label>("Label1");
  Panel1 = findControl<QFrame>("Panel1");
  Label2 = findControl<formkit::Label>("Label2");
  BitBtn1 = findControl<QPushButton>("BitBtn1");
  QFont font("MS Sans Serif");
  font.setPixelSize(12);
  Label1->setFont(font);
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  // Without a filled background, whatever lies under the panel would show through.
  Panel1->setAutoFillBackground(true);
  formkit::Connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  MakeStayOnTopNotice(*this, QSize(277, 43));
}

void TForm4::BitBtn1Click() {
  Show();
  Panel1->hide();
  Close();
}

}  // namespace norvalis
