// TForm3 (unit cppromsg): the progress dialog "Copying....." of a copy session started on this PC.
// Its Cancel asks the file exchange to stop; Panel1 ("File copy is finished...") covers the progress
// controls while no file goes over.
#pragma once

#include <atomic>

#include "formkit/controls.h"
#include "norvalis/dialog_style.h"

class QFrame;
class QProgressBar;
class QPushButton;

namespace norvalis {

class TForm3 : public NoticeForm {
 public:
  explicit TForm3(QWidget* parent = nullptr);

  formkit::Label* Label1;
  formkit::Label* Label2;
  QProgressBar* ProgressBar1;  // this file
  QPushButton* Button1;        // "Cancel"
  QProgressBar* ProgressBar2;  // the whole session
  QFrame* Panel1;
  formkit::Label* Label3;
  QPushButton* BitBtn1;

  void Button1Click();
  void BitBtn1Click();

  // Set by Cancel.
  std::atomic<bool>* CancelRequested = nullptr;
};

}  // namespace norvalis
