/*
 * Reads and changes a form's controls by object name, trying the known widget types in turn until
 * one fits. For texts and check marks a missing name or an unsuitable control raises
 * std::logic_error, while HasControl and SetControlsEnabled report absence through their results.
 * Menu items are reached the same way, with their captions kept apart from the text Qt displays.
 */
#include "formkit/control_access.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "formkit/memo.h"

namespace formkit {
namespace {

constexpr char kCaptionProperty[] = "formkitCaption";

// The search covers descendants at any depth, but not the form itself.
QObject* Find(const QObject& form, std::string_view name) {
  const QString objectName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (auto* widget = form.findChild<QObject*>(objectName)) return widget;
  throw std::logic_error("the form has no control named " + std::string(name));
}

// Being noreturn, it can end a function that returns a value without a return after it.
[[noreturn]] void WrongKind(std::string_view name, const char* what) {
  throw std::logic_error("control " + std::string(name) + " has no " + what);
}

// Qt leaves the cursor after a text set by the program, so a text wider than the box shows its end.
void ShowFromStart(QLineEdit& edit, const QString& text) {
  edit.setText(text);
  edit.setCursorPosition(0);
}

}  // namespace

bool HasControl(const QObject& form, std::string_view name) {
  return form.findChild<QObject*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))) != nullptr;
}

// Names that are not found are skipped, so a result below the list's length tells the caller
// something was missing. A name listed twice counts twice.
int SetControlsEnabled(QObject& form, std::initializer_list<std::string_view> names, bool enabled) {
  int found = 0;
  for (const std::string_view name : names) {
    QObject* control = form.findChild<QObject*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    // A QAction is no QWidget, so menu items need a branch of their own.
    if (auto* item = qobject_cast<QAction*>(control)) {
      item->setEnabled(enabled);
      ++found;
    } else if (auto* widget = qobject_cast<QWidget*>(control)) {
      widget->setEnabled(enabled);
      ++found;
    }
  }
  return found;
}

QString ControlText(const QObject& form, std::string_view name) {
  QObject* control = Find(form, name);
  if (auto* memo = dynamic_cast<Memo*>(control)) return memo->Text();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(control)) return group->title();
  if (auto* item = qobject_cast<QAction*>(control)) return MenuCaption(*item);
  WrongKind(name, "text");
}

void SetControlText(QObject& form, std::string_view name, const QString& text) {
  QObject* control = Find(form, name);
  if (auto* memo = dynamic_cast<Memo*>(control)) return memo->SetText(text);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return ShowFromStart(*edit, text);
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // An editable box takes any text, in the list or not, and its selected index is left alone.
    if (combo->isEditable()) return ShowFromStart(*combo->lineEdit(), text);
    // A fixed list can only select. For a text it lacks, findText gives -1, which clears the
    // selection.
    return combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
  }
  if (auto* label = qobject_cast<QLabel*>(control)) return label->setText(text);
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->setText(text);
  if (auto* group = qobject_cast<QGroupBox*>(control)) return group->setTitle(text);
  if (auto* item = qobject_cast<QAction*>(control)) return SetMenuCaption(*item, text);
  WrongKind(name, "text");
}

// Being a button is not enough: an ordinary push button is not checkable and raises just as a
// label does.
bool ControlChecked(const QObject& form, std::string_view name) {
  auto* button = qobject_cast<QAbstractButton*>(Find(form, name));
  if (!button || !button->isCheckable()) WrongKind(name, "checked state");
  return button->isChecked();
}

void SetControlChecked(QObject& form, std::string_view name, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(Find(form, name));
  if (!button || !button->isCheckable()) WrongKind(name, "checked state");
  // Qt emits toggled only if this changes the state, so setting the same value again runs no
  // toggled handlers.
  button->setChecked(checked);
}

// Qt reads '&' in an action's text as a shortcut mark and a tab as the start of the shortcut
// column, so both are replaced for display. "Save & Exit" is set as "Save && Exit", while the
// property keeps the original for MenuCaption to return.
void SetMenuCaption(QAction& item, const QString& caption) {
  item.setProperty(kCaptionProperty, caption);
  QString shown = caption;
  shown.replace(QChar(u'&'), QStringLiteral("&&"));
  shown.replace(QChar(u'\t'), QStringLiteral("    "));
  item.setText(shown);
}

QString MenuCaption(const QAction& item) {
  const QVariant caption = item.property(kCaptionProperty);
  // An action whose caption was never set through SetMenuCaption has no property and gives its own
  // text. A stored empty caption is still valid and comes back empty.
  return caption.isValid() ? caption.toString() : item.text();
}

}  // namespace formkit
