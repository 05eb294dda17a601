// Design texts that the suite's stand-in font would cut. The forms were laid out for a narrower
// font than the one the suite ships, so a caption or a list item may come out a few pixels too wide
// for its control; FitTexts makes it show whole without moving any control.
#pragma once

class QWidget;

namespace formkit {

// The smallest pixel size FitTexts gives a font.
inline constexpr int kSmallestFittedPixelSize = 9;

// For every label, check box, radio button and combo box under `root` whose text (a combo box: its
// longest list item) does not fit: the control widens into the free room on its right (up to the
// next control on its row or its parent's edge); where that is not enough, its font shrinks a pixel
// at a time, and a label may also wrap onto the free room below it. Positions never change. Run it
// once the design is built; texts set later are not fitted.
void FitTexts(QWidget& root);

}  // namespace formkit
