/*
 * Builds a new QFont per call; the pixel size ignores screen DPI, the point size follows it.
 */
#include "uvo_fonts.h"

namespace uvo {

QFont FormFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  return font;
}

QFont PageTitleFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSize(12);
  font.setBold(true);
  font.setItalic(true);
  return font;
}

}  // namespace uvo
