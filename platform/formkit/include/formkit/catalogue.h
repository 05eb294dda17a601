// A form's controls as data: one entry per control (designer name, kind, parent, geometry, text),
// built into Qt widgets in table order. A form keeps its whole design in such a table, and later
// work adds rows to it.
#pragma once

#include <QRect>
#include <span>
#include <string_view>

class QObject;
class QWidget;

namespace formkit {

enum class ControlKind {
  Panel,        // QFrame
  PageControl,  // QTabWidget
  TabSheet,     // a page of its PageControl parent; `text` is the tab caption
  GroupBox,     // QGroupBox; radio buttons on one parent form one group
  Label,        // formkit::Label, plain text
  Edit,         // formkit::Edit
  Memo,         // formkit::Memo
  ComboBox,     // editable QComboBox; `items` one per line, `text` the text shown
  CheckBox,     // formkit::CheckBox
  RadioButton,  // QRadioButton
  Button,       // QPushButton
  SpeedButton,  // flat QToolButton
  Image,        // formkit::Image
  ProgressBar,  // QProgressBar
};

struct ControlEntry {
  std::string_view name;
  ControlKind kind;
  std::string_view parent;  // a control built earlier in the table; empty: the form's client area
  QRect geometry;           // on the parent
  std::string_view text = {};
  bool checked = false;     // check boxes and radio buttons
  bool visible = true;
  std::string_view items = {};
};

// Builds every entry's control as a child of its parent (`client` for an empty parent), with the
// entry's name as objectName. Throws std::logic_error for a duplicate name or an unknown parent.
void BuildControls(QWidget& client, std::span<const ControlEntry> entries);

// True when `control` is a widget of the class that `kind` builds.
bool IsKind(const QObject& control, ControlKind kind);

}  // namespace formkit
