// Where Orvex puts its dialogs: at the screen's horizontal centre, two thirds or one third down.
#pragma once

class QWidget;

namespace orvex {

enum class DialogHeight { TwoThirds, OneThird };

// Moves `dialog` (hidden, not top-most) so it is centred across the screen and its top is at
// (screen height - dialog height) * 2 / 3 or / 3.
void PlaceDialog(QWidget& dialog, DialogHeight height);

}  // namespace orvex
