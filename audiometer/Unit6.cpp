/*
 * Print4 follows the latest TPrint4 constructed and is cleared only by that instance's destructor.
 */
#include "Unit6.h"

TPrint4* Print4 = nullptr;

TPrint4::TPrint4() {
  Print4 = this;
  setObjectName(QStringLiteral("Print4"));
}

TPrint4::~TPrint4() {
  if (Print4 == this) Print4 = nullptr;
}
