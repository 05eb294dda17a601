// TForm4 (unit rcpmsg): the notice "Remote Copying" while this PC serves a copy session for the
// peer; Panel1 ("File copy is finished..") covers it when none runs.
#pragma once

#include "formkit/controls.h"
#include "norvalis/dialog_style.h"

class QFrame;
class QPushButton;

namespace norvalis {

class TForm4 : public NoticeForm {
 public:
  explicit TForm4(QWidget* parent = nullptr);

  formkit::Label* Label1;
  QFrame* Panel1;
  formkit::Label* Label2;
  QPushButton* BitBtn1;

  void BitBtn1Click();
};

}  // namespace norvalis
