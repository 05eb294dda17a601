// TCloseForm (unit closef): the notice "CLOSE.  WAITING......."; only the main window's hidden
// Button1 shows it.
#pragma once

#include "formkit/controls.h"
#include "formkit/form.h"

namespace norvalis {

class TCloseForm : public formkit::Form {
 public:
  explicit TCloseForm(QWidget* parent = nullptr);

  formkit::Label* Label1;
};

}  // namespace norvalis
