/*
 * Paints the installer's pictures and its icon with QPainter, so no image file is loaded. The
 * three public functions share one palette and one bell-shaped curve, which a helper builds as a
 * path inside any rectangle it is given. The large picture places its parts as fractions of the
 * requested size, while the two small ones draw on a fixed grid that the painter scales.
 */
#include "setup_pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace audiometer_setup {
namespace {

const QColor kDeepBlue(16, 42, 96);
const QColor kBlue(40, 96, 168);
const QColor kTrace(255, 214, 92);
const QColor kOutline(40, 40, 40);

// A tympanogram's peak: the picture a clinician knows the instrument by.
QPainterPath Tympanogram(const QRectF& area) {
  QPainterPath path;
  for (int i = 0; i <= 100; ++i) {
    const double x = i / 100.0;
    // A Gaussian centred at x = 0.55: it is 1 there, about 0.37 at 0.43 and 0.67, and almost 0 at
    // both ends.
    const double peak = std::exp(-std::pow((x - 0.55) / 0.12, 2));
    // Y grows downwards, so the height is taken off the bottom edge. The curve keeps between 8%
    // and 93% of the height: in an area 100 high the peak stands 93 above the bottom.
    const QPointF point(area.left() + x * area.width(), area.bottom() - (0.08 + 0.85 * peak) * area.height());
    if (i == 0)
      path.moveTo(point);
    else
      path.lineTo(point);
  }
  return path;
}

}  // namespace

QPixmap WelcomePicture(QSize size) {
  QPixmap picture(size);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, kBlue);
  sky.setColorAt(1, kDeepBlue);
  p.fillRect(picture.rect(), sky);

  // The wizard's dialogs stand in the middle: the pictures keep to the top and the bottom.
  const QRectF chart(size.width() * 0.60, size.height() * 0.68, size.width() * 0.34, size.height() * 0.26);
  p.setPen(QPen(QColor(255, 255, 255, 70), 1));
  // Eight columns need nine lines and the five rows below need six, hence the inclusive limits.
  for (int i = 0; i <= 8; ++i) {
    const double x = chart.left() + chart.width() * i / 8;
    p.drawLine(QPointF(x, chart.top()), QPointF(x, chart.bottom()));
  }
  for (int i = 0; i <= 5; ++i) {
    const double y = chart.top() + chart.height() * i / 5;
    p.drawLine(QPointF(chart.left(), y), QPointF(chart.right(), y));
  }
  p.setPen(QPen(kTrace, 3));
  p.drawPath(Tympanogram(chart));

  QFont title(QStringLiteral("DejaVu Sans"));
  // Integer division ties the text to the picture's height: 390 gives 30 here and 15 for the
  // subtitle. Below 26 the subtitle's size would be 0, and QFont needs a size above zero.
  title.setPixelSize(size.height() / 13);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRectF(size.width() * 0.06, size.height() * 0.04, size.width() * 0.9, size.height() * 0.13),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kestra Mk1 Tymp"));
  QFont subtitle(QStringLiteral("DejaVu Sans"));
  subtitle.setPixelSize(size.height() / 26);
  p.setFont(subtitle);
  p.drawText(QRectF(size.width() * 0.06, size.height() * 0.18, size.width() * 0.9, size.height() * 0.06),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Clinical Impedance Audiometer"));
  p.drawText(QRectF(size.width() * 0.06, size.height() * 0.70, size.width() * 0.5, size.height() * 0.24),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             QStringLiteral("Tympanometry, Eustachian tube function, acoustic reflex and screening audiometry"));
  p.setPen(QPen(QColor(255, 255, 255, 160), 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset puts the one-pixel pen on pixel centres, so the frame is sharp and lies
  // wholly inside the picture.
  p.drawRect(QRectF(picture.rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  return picture;
}

QPixmap InstallPicture(QSize size) {
  QPixmap picture(size);
  // A new QPixmap has undefined pixels, so it is cleared before the painter opens on it.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // Everything below is in units of a 44 by 40 grid, pen widths included; at 88 by 80 one unit is
  // two pixels.
  p.scale(size.width() / 44.0, size.height() / 40.0);
  // A computer with a disk going into it.
  p.setPen(QPen(kOutline, 1));
  p.setBrush(QColor(220, 220, 210));
  p.drawRoundedRect(QRectF(4, 4, 28, 20), 2, 2);
  p.setBrush(kBlue);
  p.drawRect(QRectF(7, 7, 22, 14));
  p.setPen(QPen(kTrace, 1.5));
  // drawPath also fills with the current brush; that is still the screen's blue, so only the line
  // shows.
  p.drawPath(Tympanogram(QRectF(8, 8, 20, 12)));
  p.setPen(QPen(kOutline, 1));
  p.setBrush(QColor(200, 200, 190));
  p.drawRect(QRectF(2, 27, 32, 7));
  p.setBrush(QColor(60, 60, 70));
  p.drawRect(QRectF(28, 12, 14, 14));
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(QRectF(31, 12, 8, 5));
  p.setBrush(QColor(60, 160, 80));
  p.drawPolygon(QPolygonF({{35, 28}, {41, 28}, {38, 34}}));
  return picture;
}

QIcon SetupIcon() {
  QIcon icon;
  for (int side : {16, 32, 48}) {
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // Each size is drawn afresh from a 32-unit grid: the 2.5 pen of the curve is 1.25 pixels wide
    // at 16 and 3.75 at 48.
    p.scale(side / 32.0, side / 32.0);
    p.setPen(QPen(kOutline, 1));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
    p.setPen(QPen(kTrace, 2.5));
    p.drawPath(Tympanogram(QRectF(5, 6, 22, 20)));
    // The painter lives until the end of the loop body, so it is ended here, before the icon takes
    // the pixmap.
    p.end();
    icon.addPixmap(picture);
  }
  return icon;
}

}  // namespace audiometer_setup
