/*
 * Builds a small notice window that stays on top and shows a single waiting text, with its label
 * taken from a control table.
 */
#include "norvalis/closef.h"

#include <array>

#include "formkit/catalogue.h"
#include "norvalis/dialog_style.h"

namespace norvalis {
namespace {

using formkit::ControlKind;

const std::array kControls = {
    formkit::ControlEntry{"Label1", ControlKind::Label, {}, {24, 20, 200, 16}, "CLOSE.  WAITING......."},
};

}  // namespace

TCloseForm::TCloseForm(QWidget* parent) : formkit::Form(parent) {
  setObjectName("CloseForm");
  setWindowTitle("Message");
  formkit::BuildControls(*this, kControls);
  Label1 = findControl<formkit::Label>("Label1");
  // Fixes the size, which CentreOnScreen measures, so it has to come first.
  MakeStayOnTopNotice(*this, QSize(240, 56));
  CentreOnScreen(*this);
}

}  // namespace norvalis
