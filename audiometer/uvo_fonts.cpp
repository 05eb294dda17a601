#include "uvo_fonts.h"

namespace uvo {

QFont FormFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  return font;
}

}  // namespace uvo
