// Menus, tool bars and accelerators of the MFC-style frames as tables, and the string-table form of
// a command's prompt ("status-bar text\ntool tip").
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "win32/types.h"

namespace formkit {

// A menu item; command 0 is a separator. The text keeps "&" for the mnemonic and "\t" before the
// shortcut shown beside it.
struct MenuItemEntry {
  UINT id;
  std::string_view text;
};

struct MenuPopupEntry {
  std::string_view text;
  std::span<const MenuItemEntry> items;
};

struct MenuResource {
  UINT id;
  std::span<const MenuPopupEntry> popups;
};

// `keys` in the portable text of a key sequence: "Ctrl+N", "Shift+Delete", "F6".
struct AcceleratorEntry {
  std::string_view keys;
  UINT id;
};

// Buttons by command; 0 is a separator.
struct ToolBarResource {
  UINT id;
  std::span<const UINT> buttons;
};

// The two parts of a command's string: what the status bar shows, and the tool tip after "\n".
std::string PromptOf(std::string_view entry);
std::string ToolTipOf(std::string_view entry);

}  // namespace formkit
