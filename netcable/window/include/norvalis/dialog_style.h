// The look of Norvalis' small notice and progress windows: a fixed client area, a title bar without
// border icons, always above the other windows.
#pragma once

#include <QPoint>
#include <QSize>

#include "formkit/form.h"

class QWidget;

namespace norvalis {

void MakeStayOnTopNotice(QWidget& form, QSize client);

// A notice or progress form that counts how many times the program has shown it.
class NoticeForm : public formkit::Form {
 public:
  using formkit::Form::Form;
  int TimesShown() const { return timesShown_; }

 protected:
  void OnShow() override { ++timesShown_; }

 private:
  int timesShown_ = 0;
};
// Moves `form` so that its frame's top-left corner is at `topLeft`.
void PlaceFrameAt(QWidget& form, QPoint topLeft);
// Centres `form` on the screen it is on (the primary one when it has none yet).
void CentreOnScreen(QWidget& form);

}  // namespace norvalis
