#include "uvo_title.h"

#include <QCoreApplication>

namespace uvo {

// The application name, not the display name: Qt would append a display name to every window title.
QString ApplicationTitle() { return QCoreApplication::applicationName(); }

void SetApplicationTitle(const QString& title) { QCoreApplication::setApplicationName(title); }

}  // namespace uvo
