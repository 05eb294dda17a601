// TForm2 (unit cpmsg): two labels; the program creates it and never shows it.
#pragma once

#include "formkit/controls.h"
#include "formkit/form.h"

namespace norvalis {

class TForm2 : public formkit::Form {
 public:
  explicit TForm2(QWidget* parent = nullptr);

  formkit::Label* Label1;
  formkit::Label* Label2;
};

}  // namespace norvalis
