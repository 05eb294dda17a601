/*
 * Recolours controls found by name, changing just two roles in a copy of each palette so that its
 * other colours are kept. Setting both roles lets one list mix captions and edits.
 */
#include "charts/ear_colours.h"

#include <QWidget>

#include "Unit1.h"

namespace uvo {

void ColourEarTexts(TForm1& form, std::initializer_list<std::string_view> names, const QColor& colour) {
  for (std::string_view name : names) {
    auto* control = form.findControl<QWidget>(name);
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);  // a caption's text
    palette.setColor(QPalette::Text, colour);        // an edit's text
    control->setPalette(palette);
  }
}

}  // namespace uvo
