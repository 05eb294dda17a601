// ocxreg's only form: it registers the spreadsheet control "vcf132.ocx" of the working folder with
// the system's registration program while it is made, and closes at its first paint.
#pragma once

#include "formkit/form.h"

namespace ocxreg {

class TForm1 : public formkit::Form {
 public:
  explicit TForm1(QWidget* parent = nullptr);

  void FormPaint(QObject* Sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Starts the system folder's registration program ("regsvr.exe", else "regsvr32.exe") on
// "vcf132.ocx" without waiting for it; "Cannot Register" when there is none or it cannot start.
void RegisterControl(QWidget* owner);

}  // namespace ocxreg
