/*
 * Moves a dialog to a place worked out from the primary screen's size and its own, which must
 * therefore be set beforehand.
 */
#include "dialogs/place_dialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace orvex {

void PlaceDialog(QWidget& dialog, DialogHeight height) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize area = screen ? screen->geometry().size() : QSize(800, 600);
  const QSize size = dialog.size();
  const int x = (area.width() - size.width()) / 2;
  const int free = area.height() - size.height();
  // For a screen height of 600 and a dialog height of 180, 420 are free: the top is at 280 or 140.
  const int y = height == DialogHeight::TwoThirds ? free * 2 / 3 : free / 3;
  dialog.move(x, y);
}

}  // namespace orvex
