/*
 * Turns a flat table of menu rows into the window's menus and actions in a single pass. A row
 * becomes a menu if another row names it as parent, otherwise a plain action. Later rows look up
 * their parent among the menus already built, so a parent's row must come before its children's.
 */
#include "unit1_menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <map>

#include "formkit/control_access.h"

namespace uvo {
namespace {

const MenuEntry kForm1Menu[] = {
    {"File1", "", "File"},
    {"New1", "File1", "New", "Ctrl+N"},
    {"Open1", "File1", "Open", "Ctrl+O"},
    {"Save1", "File1", "Save", "Ctrl+S"},
    {"Saveas1", "File1", "Save as"},
    {"-", "File1", ""},
    {"RecentFile1", "File1", "Recent File"},
    {"N11", "RecentFile1", ""},
    {"N21", "RecentFile1", ""},
    {"N31", "RecentFile1", ""},
    {"N41", "RecentFile1", ""},
    {"-", "File1", ""},
    {"Form1Print1", "File1", "Form1 Print"},
    {"Form2Print1", "File1", "Form2 Print"},
    {"Form3Print1", "File1", "Form3 Print"},
    {"Form4Print1", "File1", "Form4 Print"},
    {"PrintSetup1", "File1", "Print Setup", "Ctrl+P"},
    {"-", "File1", ""},
    {"Exit1", "File1", "Exit"},
    {"Option1", "", "Option"},
    {"N1", "Option1", "Select Print Page"},
    {"N2", "Option1", "Tester Name"},
    {"N3", "Option1", "Clinic Name"},
    {"N4", "Option1", "Clinic Telephone"},
    {"View1", "", "View"},
    {"Help1", "", "Help", "F1"},
};

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Scans the whole table, so the kind of item follows from the rows alone: View1 and Help1 have no
// children and become plain actions on the menu bar.
bool IsParent(std::string_view name, std::span<const MenuEntry> entries) {
  for (const auto& entry : entries) {
    if (entry.parent == name) return true;
  }
  return false;
}

}  // namespace

std::span<const MenuEntry> Form1Menu() { return kForm1Menu; }

void BuildMainMenu(QMainWindow& window, std::span<const MenuEntry> entries) {
  std::map<std::string_view, QMenu*> menus;
  for (const auto& entry : entries) {
    // Throws std::out_of_range when the parent's row is absent or comes later.
    QMenu* parent = entry.parent.empty() ? nullptr : menus.at(entry.parent);
    // A separator row needs a parent, since the pointer is used unchecked.
    if (entry.name == "-") {
      parent->addSeparator();
      continue;
    }
    QAction* action = nullptr;
    if (IsParent(entry.name, entries)) {
      QMenu* menu = parent ? parent->addMenu(QString()) : window.menuBar()->addMenu(QString());
      menus[entry.name] = menu;
      // A menu is named and captioned through its own action, so both kinds share the code below.
      action = menu->menuAction();
    } else {
      // The window owns the action; adding it to a menu does not transfer ownership.
      action = new QAction(&window);
      if (parent) {
        parent->addAction(action);
      } else {
        window.menuBar()->addAction(action);
      }
    }
    action->setObjectName(Text(entry.name));
    formkit::SetMenuCaption(*action, Text(entry.caption));
    if (!entry.shortcut.empty()) action->setShortcut(QKeySequence(Text(entry.shortcut)));
  }
}

}  // namespace uvo
