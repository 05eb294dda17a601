/*
 * Gives the notice dialogs their common window style and places them on the screen. Style and size
 * come before centring, which measures the window.
 */
#include "norvalis/dialog_style.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "norvalis/pictures.h"

namespace norvalis {

void MakeStayOnTopNotice(QWidget& form, QSize client) {
  // To be called before the form is shown, because Qt hides a visible window when its flags
  // change. CustomizeWindowHint drops the default title bar buttons.
  form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  form.setFixedSize(client);
  form.setWindowIcon(QIcon(CopyDialogIcon()));
}

void PlaceFrameAt(QWidget& form, QPoint topLeft) { form.move(topLeft); }

void CentreOnScreen(QWidget& form) {
  const QScreen* screen = form.screen() ? form.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = form.frameGeometry().size();
  // Adds the area's origin so that it also works on a second screen. A 240 by 56 frame in a 1920
  // by 1040 area at 0,0 goes to 840,492.
  form.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

}  // namespace norvalis
