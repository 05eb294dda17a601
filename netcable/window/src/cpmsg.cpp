/*
 * Builds a small window with two labels from a control table and keeps pointers to them, through
 * which their placeholder texts can be replaced.
 */
#include "norvalis/cpmsg.h"

#include <array>

#include "formkit/catalogue.h"

namespace norvalis {
namespace {

using formkit::ControlKind;

const std::array kControls = {
    formkit::ControlEntry{"Label1", ControlKind::Label, {}, {16, 16, 200, 16}, "Label1"},
    formkit::ControlEntry{"Label2", ControlKind::Label, {}, {16, 40, 200, 16}, "Label2"},
};

}  // namespace

TForm2::TForm2(QWidget* parent) : formkit::Form(parent) {
  setObjectName("Form2");
  setWindowTitle("Form2");
  formkit::BuildControls(*this, kControls);
  // The names must match the table, and the lookup works only after BuildControls has made the
  // controls.
  Label1 = findControl<formkit::Label>("Label1");
  Label2 = findControl<formkit::Label>("Label2");
  resize(240, 80);
}

}  // namespace norvalis
