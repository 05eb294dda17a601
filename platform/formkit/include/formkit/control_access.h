// Text and checked state of a form's controls by designer name, whatever their kind: an edit's or
// memo's text (a memo's with CRLF line breaks), a combo box's text, the caption of a label, button,
// check box, radio button, group box or menu item. Asking for a control the form does not have is a
// programming error (std::logic_error).
#pragma once

#include <QString>
#include <initializer_list>
#include <string_view>

class QAction;
class QObject;

namespace formkit {

bool HasControl(const QObject& form, std::string_view name);

QString ControlText(const QObject& form, std::string_view name);
// A combo box shows any text, also one that is not among its items. An edit (or a combo box's edit
// field) shows a text set here from its start, as a form library's edit does, not scrolled to its end.
void SetControlText(QObject& form, std::string_view name, const QString& text);

// Check boxes and radio buttons. Checking a radio button clears the others of its group.
bool ControlChecked(const QObject& form, std::string_view name);
void SetControlChecked(QObject& form, std::string_view name, bool checked);

// Enables or disables the named controls and menu items. A name the form does not have (yet) is
// passed over; the number of those found is returned.
int SetControlsEnabled(QObject& form, std::initializer_list<std::string_view> names, bool enabled);

// A menu item's caption is shown as it stands: "&" makes no mnemonic and a tab starts no shortcut
// column. MenuCaption gives back exactly what was set.
void SetMenuCaption(QAction& item, const QString& caption);
QString MenuCaption(const QAction& item);

}  // namespace formkit
