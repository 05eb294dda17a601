/*
 * Builds a context menu with named items and records each request to show it. On the offscreen and
 * minimal platforms no menu opens, but lastPopup_ and popups_ change there too.
 */
#include "formkit/popup_menu.h"

#include <QGuiApplication>

#include "formkit/error_boundary.h"

namespace formkit {
namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

bool Headless() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace

PopupMenu::PopupMenu(QWidget& owner, std::string_view name) : QMenu(&owner) { setObjectName(Text(name)); }

QAction* PopupMenu::AddItem(std::string_view name, const QString& caption, std::function<void()> handler) {
  QAction* item = addAction(caption);
  item->setObjectName(Text(name));
  // Without a parent widget the handler is connected with a null window.
  Connect(item, &QAction::triggered, parentWidget() ? parentWidget()->window() : nullptr, std::move(handler));
  return item;
}

void PopupMenu::Popup(QPoint screenPos) {
  lastPopup_ = screenPos;
  ++popups_;
  if (!Headless()) popup(screenPos);
}

}  // namespace formkit
