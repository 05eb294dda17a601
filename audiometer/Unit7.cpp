/*
 * Form7 follows the latest TForm7 constructed and is cleared only by that instance's destructor.
 */
#include "Unit7.h"

TForm7* Form7 = nullptr;

TForm7::TForm7() {
  Form7 = this;
  setObjectName(QStringLiteral("Form7"));
}

TForm7::~TForm7() {
  if (Form7 == this) Form7 = nullptr;
}
