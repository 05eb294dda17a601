/*
 * Publishes the newest TPrint2 through Print2; destroying an older one leaves the pointer alone.
 */
#include "Unit4.h"

TPrint2* Print2 = nullptr;

TPrint2::TPrint2() {
  Print2 = this;
  setObjectName(QStringLiteral("Print2"));
}

TPrint2::~TPrint2() {
  if (Print2 == this) Print2 = nullptr;
}
