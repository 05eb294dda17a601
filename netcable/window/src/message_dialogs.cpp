/*
 * Shows message boxes: MessageDlgPos looks up caption and icon by dialog type, fills a request
 * with them, the buttons and a position, and returns the box's result, while ShowMessage is the
 * plain form with an OK button.
 */
#include "norvalis/message_dialogs.h"

#include <QPoint>

#include "ui/message_box.h"

namespace norvalis {
namespace {

struct TypeLook {
  const char* caption;  // null: the application's title
  ui::Icon icon;
};

TypeLook LookOf(DialogType type) {
  switch (type) {
    case DialogType::Warning: return {"Warning", ui::Icon::Warning};
    case DialogType::Error: return {"Error", ui::Icon::Error};
    case DialogType::Information: return {"Information", ui::Icon::Information};
    case DialogType::Confirmation: return {"Confirm", ui::Icon::Question};
    case DialogType::Custom: return {nullptr, ui::Icon::None};
  }
  // Reached only by a value outside the enumeration, which then looks like Custom: no icon, and
  // the application's title as caption.
  return {nullptr, ui::Icon::None};
}

}  // namespace

int MessageDlgPos(const std::string& text, DialogType type, const std::vector<int>& buttons, int x, int y) {
  const TypeLook look = LookOf(type);
  ui::MessageBoxRequest request;
  request.caption = look.caption ? look.caption : kApplicationTitle;
  request.text = text;
  request.icon = look.icon;
  request.buttons = buttons;
  request.position = QPoint(x, y);
  return ui::ShowMessageBox(nullptr, request);
}

void ShowMessage(const std::string& text) { ui::MessageBox(nullptr, text, kApplicationTitle, MB_OK); }

}  // namespace norvalis
