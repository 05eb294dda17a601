// The faces of Uvo's forms. DejaVu Sans stands in for the designed face, which the suite's machines
// do not have.
#pragma once

#include <QFont>

namespace uvo {

// The forms' face, the design's 8 points: 11 pixels.
QFont FormFont();
// The Case History page's title: 12 points, bold italic.
QFont PageTitleFont();

}  // namespace uvo
