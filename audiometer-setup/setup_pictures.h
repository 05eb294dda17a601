// The installer's pictures, drawn in code: the main dialog's picture (bitmap 146), the install
// button's picture (bitmap 140) and the program icon (icon 128).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace audiometer_setup {

QPixmap WelcomePicture(QSize size);  // bitmap 146
QPixmap InstallPicture(QSize size);  // bitmap 140
QIcon SetupIcon();                   // icon 128

}  // namespace audiometer_setup
