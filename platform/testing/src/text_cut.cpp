/*
 * Checks whether a widget's text fits the room it has on screen. An empty result means that it
 * fits or that the widget is of a kind not measured here; otherwise the message from Needs() gives
 * the text and both sizes. Measuring uses the widget's present font, size and style, so these must
 * be final before TextCut() is called.
 */
#include "testing/text_cut.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

namespace suite {
namespace {

QString Needs(const QString& text, QSize needed, QSize room) {
  return QStringLiteral("\"%1\" needs %2 x %3 pixels, has %4 x %5")
      .arg(text)
      .arg(needed.width())
      .arg(needed.height())
      .arg(room.width())
      .arg(room.height());
}

}  // namespace

QString TextCut(const QWidget& control) {
  const QFontMetrics metrics = control.fontMetrics();
  if (const auto* label = qobject_cast<const QLabel*>(&control)) {
    if (label->text().isEmpty()) return {};
    const QRect room = label->contentsRect();
    // With word wrap the lines break at the room's width, so a long text shows up as too tall;
    // without it, as too wide.
    const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QSize needed = metrics.boundingRect(room, flags, label->text()).size();
    if (needed.width() <= room.width() && needed.height() <= room.height()) return {};
    return Needs(label->text(), needed, room.size());
  }
  const bool checkBox = qobject_cast<const QCheckBox*>(&control) != nullptr;
  if (checkBox || qobject_cast<const QRadioButton*>(&control)) {
    // Both button kinds derive from QAbstractButton, so the static cast holds.
    const auto& button = static_cast<const QAbstractButton&>(control);
    QStyleOptionButton option;
    option.initFrom(&button);
    // The style says what is left for the text beside the indicator, which the widget's own width
    // would not show.
    const QRect room = button.style()->subElementRect(
        checkBox ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, &button);
    // Blanks at the ends do not count. Only the width decides; the height just completes the
    // message.
    const QSize needed(metrics.horizontalAdvance(button.text().trimmed()), metrics.height());
    if (needed.width() <= room.width()) return {};
    return Needs(button.text(), needed, room.size());
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(&control)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    // initFrom() fills in general widget state only, and a style may place the field of an
    // editable box differently.
    option.editable = combo->isEditable();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const int textRoom = field.width() - 4;  // the line edit keeps 2 pixels free on each side
    for (int i = 0; i < combo->count(); ++i) {
      const QSize needed(metrics.horizontalAdvance(combo->itemText(i)), metrics.height());
      // Every item is tried, not just the current one, and the first too wide is reported: a field
      // of 100 pixels leaves 96, so an item of 97 fails.
      if (needed.width() > textRoom) return Needs(combo->itemText(i), needed, QSize(textRoom, field.height()));
    }
  }
  return {};
}

}  // namespace suite
