// A pop-up menu attached to no control: the program pops it up where it chooses, as the form
// library's pop-up menu does when a handler calls its Popup. Its items are QActions named by their
// designer names; their handlers run guarded.
#pragma once

#include <QMenu>
#include <QPoint>
#include <functional>
#include <optional>
#include <string_view>

namespace formkit {

class PopupMenu : public QMenu {
 public:
  // A menu owned by `owner` whose objectName is `name`.
  PopupMenu(QWidget& owner, std::string_view name);

  QAction* AddItem(std::string_view name, const QString& caption, std::function<void()> handler);

  // Shows the menu with its top-left corner at `screenPos` and returns at once; the chosen item's
  // handler runs later. With no screen to show it on (headless), the request is only recorded.
  void Popup(QPoint screenPos);
  // Where the menu was last asked to pop up, and how many times it was asked.
  std::optional<QPoint> LastPopup() const { return lastPopup_; }
  int PopupCount() const { return popups_; }

 private:
  std::optional<QPoint> lastPopup_;
  int popups_ = 0;
};

}  // namespace formkit
