/*
 * Print3 follows the latest TPrint3 constructed and is cleared only by that instance's destructor.
 */
#include "Unit5.h"

TPrint3* Print3 = nullptr;

TPrint3::TPrint3() {
  Print3 = this;
  setObjectName(QStringLiteral("Print3"));
}

TPrint3::~TPrint3() {
  if (Print3 == this) Print3 = nullptr;
}
