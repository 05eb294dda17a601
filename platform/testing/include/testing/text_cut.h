// Whether a control shows its text whole, measured the way its style draws it.
#pragma once

#include <QString>

class QWidget;

namespace suite {

// Why `control` cuts its text (a label's caption, a check or radio button's caption, the longest
// item of a combo box's list), or the empty text when it shows it whole or shows no text.
QString TextCut(const QWidget& control);

}  // namespace suite
