// TForm3, the small entry window of the Option menu: a caption label and one edit, no buttons. The
// user types into Edit1 and closes the window; every way of closing it (the close box, Enter) counts
// as done, and the caller takes Edit1's text.
#pragma once

#include <QKeyEvent>

#include "formkit/controls.h"
#include "formkit/edit.h"
#include "formkit/form.h"

class TForm3 : public formkit::Form {
 public:
  TForm3();
  ~TForm3() override;

  formkit::Label* Label1 = nullptr;
  formkit::Edit* Edit1 = nullptr;

  static constexpr int kWidth = 220;
  static constexpr int kHeight = 64;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

extern TForm3* Form3;
