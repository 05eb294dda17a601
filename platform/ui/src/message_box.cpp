// Message boxes: scripted in tests, QMessageBox in a session.
#include "ui/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <map>

#include "interception.h"
#include "ui/dialog_script.h"

namespace ui {
namespace {

QMessageBox::Icon qtIcon(Icon icon) {
  switch (icon) {
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    case Icon::None: break;
  }
  return QMessageBox::NoIcon;
}

// The role only tells Qt how to place and treat a button. The result is looked up by button object
// in showInSession, so Retry and Ignore can share a role.
QMessageBox::ButtonRole qtRole(int button) {
  switch (button) {
    case IDOK:
    case IDYES:
    case IDALL: return QMessageBox::AcceptRole;
    case IDNO: return QMessageBox::NoRole;
    case IDCANCEL:
    case IDABORT: return QMessageBox::RejectRole;
    default: return QMessageBox::ActionRole;
  }
}

// The button Escape and the close box answer, or none when the box has no way out but a choice.
std::optional<int> escapeButton(const std::vector<int>& buttons) {
  if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
  if (buttons.size() == 1) return buttons.front();
  return std::nullopt;
}

// Needs at least one button, which ShowMessageBox sees to, because front() is undefined on an
// empty list.
int showInSession(QWidget* parent, const MessageBoxRequest& request) {
  QMessageBox box(qtIcon(request.icon), QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), QMessageBox::NoButton, parent);
  // Keeps text such as "<b>" literal; by default Qt guesses whether a text is rich text.
  box.setTextFormat(Qt::PlainText);
  std::map<QAbstractButton*, int> ids;
  for (int id : request.buttons) {
    QPushButton* button = box.addButton(QString::fromStdString(ButtonText(id)), qtRole(id));
    ids[button] = id;
    // 0 stands for the first button. A default that is not on the box matches no button, and the
    // choice is then left to Qt.
    const int wanted = request.defaultButton ? request.defaultButton : request.buttons.front();
    if (id == wanted) box.setDefaultButton(button);
    // An empty optional equals no id, so this sets no escape button on a box such as Yes/No.
    if (escapeButton(request.buttons) == id) box.setEscapeButton(button);
  }
  if (request.position) box.move(*request.position);
  box.exec();
  // Finds nothing when the box closed without one of its buttons being clicked. The fallback is
  // then Cancel or the single button, else CancelButton's choice, such as No for Yes/No.
  auto chosen = ids.find(box.clickedButton());
  if (chosen != ids.end()) return chosen->second;
  return escapeButton(request.buttons).value_or(detail::CancelButton(request.buttons));
}

}  // namespace

std::string ButtonText(int button) {
  switch (button) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDALL: return "All";
  }
  // Reached for an unknown id, which a script can name too: 42 gives "button 42" in the failure
  // message.
  return "button " + std::to_string(button);
}

MessageBoxRequest RequestFromFlags(std::string_view text, std::string_view caption, unsigned flags) {
  MessageBoxRequest request;
  request.text = std::string(text);
  request.caption = std::string(caption);
  // Only the low four bits count here. MB_OK is 0 and, like the unlisted values 6 to 15, takes the
  // default branch.
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: request.buttons = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: request.buttons = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: request.buttons = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: request.buttons = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: request.buttons = {IDRETRY, IDCANCEL}; break;
    default: request.buttons = {IDOK}; break;
  }
  switch (flags & MB_ICONMASK) {
    case MB_ICONHAND: request.icon = Icon::Error; break;
    case MB_ICONQUESTION: request.icon = Icon::Question; break;
    case MB_ICONEXCLAMATION: request.icon = Icon::Warning; break;
    case MB_ICONASTERISK: request.icon = Icon::Information; break;
    default: request.icon = Icon::None; break;
  }
  // Bits 8 to 11 hold a zero-based index: MB_DEFBUTTON2 is 0x100, so 1, which is No on a Yes/No
  // box. MB_DEFBUTTON3 on that box gives 2, which is out of range, and defaultButton stays 0, the
  // first button.
  const std::size_t defaultIndex = (flags & MB_DEFMASK) >> 8;
  if (defaultIndex < request.buttons.size()) request.defaultButton = request.buttons[defaultIndex];
  return request;
}

int ShowMessageBox(QWidget* parent, const MessageBoxRequest& given) {
  MessageBoxRequest request = given;
  // Done before the record is filled, so a script sees the same OK button that a session would
  // show.
  if (request.buttons.empty()) request.buttons = {IDOK};
  ShownDialog shown;
  shown.kind = DialogKind::MessageBox;
  shown.caption = request.caption;
  shown.text = request.text;
  shown.buttons = request.buttons;
  shown.icon = request.icon;
  shown.position = request.position;
  if (auto answer = detail::Intercept(shown)) return answer->button;
  return showInSession(parent, request);
}

int MessageBox(QWidget* parent, std::string_view text, std::string_view caption, unsigned flags,
               std::optional<QPoint> position) {
  MessageBoxRequest request = RequestFromFlags(text, caption, flags);
  request.position = position;
  return ShowMessageBox(parent, request);
}

}  // namespace ui
