// The form library's one-line edit: no length limit of its own (Qt's line edit stops at 32,767
// characters by default; the form library's edit holds any text it is given).
#pragma once

#include <QLineEdit>

namespace formkit {

class Edit : public QLineEdit {
 public:
  explicit Edit(QWidget* parent = nullptr);
};

}  // namespace formkit
