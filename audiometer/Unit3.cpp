/*
 * Builds a small fixed-layout window holding a caption and an edit, and publishes it through the
 * global Form3. Enter only closes the window; the typed text stays in Edit1 for the caller to
 * read.
 */
#include "Unit3.h"

#include "uvo_fonts.h"

TForm3* Form3 = nullptr;

TForm3::TForm3() {
  Form3 = this;
  setObjectName(QStringLiteral("Form3"));
  setWindowFlags(Qt::Tool);  // a sizeable tool window
  setWindowTitle(QStringLiteral("Primary Page"));
  setLayoutDirection(Qt::RightToLeft);
  resize(kWidth, kHeight);
  setFont(uvo::FormFont());

  Label1 = formkit::MakeControl<formkit::Label>(this, "Label1", QStringLiteral("Tester Name"));
  Label1->setGeometry(8, 6, 204, 16);
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Edit1 = formkit::MakeControl<formkit::Edit>(this, "Edit1");
  Edit1->setGeometry(8, 28, 204, 21);
  // Child widgets inherit the form's right-to-left direction, so Edit1 needs its own setting to
  // stay left-to-right.
  Edit1->setLayoutDirection(Qt::LeftToRight);
}

TForm3::~TForm3() {
  if (Form3 == this) Form3 = nullptr;
}

void TForm3::keyPressEvent(QKeyEvent* event) {
  // Key_Return is the main key and Key_Enter the keypad's; the base handler sees neither.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Close();
    return;
  }
  formkit::Form::keyPressEvent(event);
}
