// TForm1's main menu as data: one row per item (designer name, parent, caption, shortcut). A row
// that other rows name as parent is a menu; a row named "-" is a separator.
#pragma once

#include <span>
#include <string_view>

class QMainWindow;

namespace uvo {

struct MenuEntry {
  std::string_view name;
  std::string_view parent;  // empty: the menu bar
  std::string_view caption;
  std::string_view shortcut = {};
};

std::span<const MenuEntry> Form1Menu();

// Builds the rows into `window`'s menu bar; each item's QAction carries the row's name.
void BuildMainMenu(QMainWindow& window, std::span<const MenuEntry> entries);

}  // namespace uvo
