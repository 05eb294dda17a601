/*
 * A line edit that lifts Qt's default limit of 32767 characters to the largest int.
 */
#include "formkit/edit.h"

#include <limits>

namespace formkit {

Edit::Edit(QWidget* parent) : QLineEdit(parent) { setMaxLength(std::numeric_limits<int>::max()); }

}  // namespace formkit
