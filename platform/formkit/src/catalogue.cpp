/*
 * Builds a form's widgets from a flat table and tells whether an existing object is of a given
 * kind. BuildControls goes through the entries in order, finds the parent among those already
 * built, lets MakeWidget create and fill the widget, then names and places it. A parent must
 * therefore stand before its children, and names must be unique. Table mistakes raise
 * std::logic_error; widgets made before the mistake stay under the client.
 */
#include "formkit/catalogue.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <map>
#include <stdexcept>
#include <string>

#include "formkit/controls.h"
#include "formkit/edit.h"
#include "formkit/image.h"
#include "formkit/memo.h"

namespace formkit {
namespace {

// A string_view need not end in a zero byte, so the length is passed along.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QWidget* MakeWidget(const ControlEntry& entry, QWidget* parent) {
  const QString text = Text(entry.text);
  switch (entry.kind) {
    case ControlKind::Panel: {
      auto* panel = new QFrame(parent);
      panel->setFrameShape(QFrame::StyledPanel);
      return panel;
    }
    case ControlKind::PageControl: return new QTabWidget(parent);
    case ControlKind::TabSheet: {
      auto* pages = qobject_cast<QTabWidget*>(parent);
      if (!pages) throw std::logic_error("page " + std::string(entry.name) + " needs a page control as parent");
      // Made without a parent because addTab moves the page into the tab widget's inner stack;
      // IsKind relies on that extra level.
      auto* page = new QWidget;
      pages->addTab(page, text);
      return page;
    }
    case ControlKind::GroupBox: return new QGroupBox(text, parent);
    case ControlKind::Label: return new Label(text, parent);
    case ControlKind::Edit: {
      auto* edit = new Edit(parent);
      edit->setText(text);
      return edit;
    }
    case ControlKind::Memo: {
      auto* memo = new Memo(parent);
      memo->SetText(text);
      return memo;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);  // typing a text never adds it to the list
      // "A\nB" gives two items. The empty text is kept out because split would turn it into one
      // empty item.
      if (!entry.items.empty()) combo->addItems(Text(entry.items).split(QChar(u'\n')));
      // Must follow addItems: filling an empty combo box selects its first item and shows it in
      // the edit field. Setting the text last lets the entry's own text win, even an empty one.
      combo->setEditText(text);
      return combo;
    }
    case ControlKind::CheckBox: {
      auto* box = new CheckBox(text, parent);
      box->setChecked(entry.checked);
      return box;
    }
    case ControlKind::RadioButton: {
      auto* button = new QRadioButton(text, parent);
      // Radio buttons under one parent exclude each other, so if several entries are checked, the
      // last one stays checked.
      button->setChecked(entry.checked);
      return button;
    }
    case ControlKind::Button: return new QPushButton(text, parent);
    case ControlKind::SpeedButton: {
      auto* button = new QToolButton(parent);
      button->setText(text);
      button->setAutoRaise(true);
      return button;
    }
    case ControlKind::Image: return new Image(parent);
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);  // the form library's bar shows no percentage
      return bar;
    }
  }
  // Reached only by a value outside the enumeration, since the cases above return or throw.
  throw std::logic_error("unknown control kind");
}

}  // namespace

void BuildControls(QWidget& client, std::span<const ControlEntry> entries) {
  // The keys are views into the entries' names, which stay valid for the length of this call.
  std::map<std::string_view, QWidget*> built;
  for (const ControlEntry& entry : entries) {
    QWidget* parent = &client;
    if (!entry.parent.empty()) {
      const auto found = built.find(entry.parent);
      if (found == built.end()) {
        throw std::logic_error("control " + std::string(entry.name) + ": unknown parent " + std::string(entry.parent));
      }
      parent = found->second;
    }
    // The name is reserved before the widget is made, so a duplicate leaves no stray widget. The
    // parent was looked up earlier, so an entry naming itself as parent fails as unknown instead
    // of finding this null.
    if (!built.emplace(entry.name, nullptr).second) {
      throw std::logic_error("control " + std::string(entry.name) + " is listed twice");
    }
    QWidget* widget = MakeWidget(entry, parent);
    widget->setObjectName(Text(entry.name));
    // The tab widget sizes its pages itself, so a page's geometry in the table is not used.
    if (entry.kind != ControlKind::TabSheet) widget->setGeometry(entry.geometry);
    if (!entry.visible) widget->setVisible(false);
    built[entry.name] = widget;
  }
}

bool IsKind(const QObject& control, ControlKind kind) {
  switch (kind) {
    // The exact class is compared because other widgets, QLabel among them, derive from QFrame and
    // would pass a qobject_cast.
    case ControlKind::Panel: return control.metaObject() == &QFrame::staticMetaObject;
    case ControlKind::PageControl: return qobject_cast<const QTabWidget*>(&control) != nullptr;
    case ControlKind::TabSheet: {
      const auto* widget = qobject_cast<const QWidget*>(&control);
      const auto* stack = widget ? widget->parentWidget() : nullptr;
      // A page's parent is the tab widget's inner stack, and the stack's parent is the tab widget.
      // indexOf then tells real pages from other widgets at that depth.
      const auto* pages = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
      return pages && pages->indexOf(const_cast<QWidget*>(widget)) >= 0;
    }
    case ControlKind::GroupBox: return qobject_cast<const QGroupBox*>(&control) != nullptr;
    // dynamic_cast needs no meta-object for the class itself, and a plain QLabel does not count as
    // a Label.
    case ControlKind::Label: return dynamic_cast<const Label*>(&control) != nullptr;
    case ControlKind::Edit: return dynamic_cast<const Edit*>(&control) != nullptr;
    case ControlKind::Memo: return dynamic_cast<const Memo*>(&control) != nullptr;
    case ControlKind::ComboBox: {
      const auto* combo = qobject_cast<const QComboBox*>(&control);
      // Only editable combo boxes count, matching what MakeWidget builds.
      return combo && combo->isEditable();
    }
    case ControlKind::CheckBox: return dynamic_cast<const CheckBox*>(&control) != nullptr;
    case ControlKind::RadioButton: return qobject_cast<const QRadioButton*>(&control) != nullptr;
    case ControlKind::Button: return qobject_cast<const QPushButton*>(&control) != nullptr;
    case ControlKind::SpeedButton: return qobject_cast<const QToolButton*>(&control) != nullptr;
    case ControlKind::Image: return dynamic_cast<const Image*>(&control) != nullptr;
    case ControlKind::ProgressBar: return qobject_cast<const QProgressBar*>(&control) != nullptr;
  }
  return false;
}

}  // namespace formkit
