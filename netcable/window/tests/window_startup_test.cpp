// The window as FormCreate leaves it, with the engine running and no peer on the cable.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>

#include "formkit/canvas.h"
#include "formkit/vcl_colors.h"
#include "norvalis/list_view.h"
#include "norvalis/status_bar.h"
#include "win32/files.h"
#include "window_fixture.h"

namespace norvalis {
namespace {

using testing::WindowTest;

TEST_F(WindowTest, FormCreateLocksTheRemotePaneAndTheCopyCommands) {
  Open();
  // The names are object names. What needs a peer starts disabled, while the local pane's own
  // controls start enabled.
  const std::pair<const char*, bool> expected[] = {
      {"SpeedButton9", false}, {"ListView2", false},    {"ComboBox2", false},     {"Remote1", false},
      {"Button3", false},      {"Button4", false},      {"SpeedButton5", false},  {"SpeedButton6", false},
      {"EditCopyItem", false}, {"EditPasteItem", false}, {"files", true},        {"ComboBox1", true},
      {"SpeedButton8", true},  {"Local1", true},        {"SpeedButton1", true},   {"HelpAboutItem", true},
  };
  for (const auto& [name, enabled] : expected) EXPECT_EQ(Enabled(name), enabled) << name;
  EXPECT_TRUE(window().Details1->isChecked());
  EXPECT_FALSE(window().LargeIcons1->isChecked());
  EXPECT_TRUE(window().LocalPaneActive);
  // The active pane's header wears the highlight colours, so Panel7 has them while LocalPaneActive
  // is true and Panel8 keeps the button face.
  EXPECT_EQ(window().Panel7->palette().color(QPalette::Window), formkit::FromTColor(clHighlight));
  EXPECT_EQ(window().Panel7->palette().color(QPalette::WindowText), formkit::FromTColor(clHighlightText));
  EXPECT_EQ(window().Panel8->palette().color(QPalette::Window), formkit::FromTColor(formkit::clBtnFace));
  EXPECT_EQ(window().files->ViewStyle(), TViewStyle::vsReport);
  EXPECT_EQ(window().ListView2->ViewStyle(), TViewStyle::vsReport);
  EXPECT_FALSE(window().Timer1->isActive());
  EXPECT_EQ(window().LocalPath, "c:\\");
  // Compared with the live mask, so the test does not depend on which drives the machine has.
  EXPECT_EQ(window().LocalDriveMask, GetLogicalDrives());
  Engine& engine = *window().engine();
  // The three threads run even though no peer is on the cable.
  EXPECT_TRUE(engine.EasyThread1.Running());
  EXPECT_TRUE(engine.EasyThread2.Running());
  EXPECT_TRUE(engine.EasyThread3.Running());
  EXPECT_TRUE(notes().CopyDialogIdle);
  EXPECT_TRUE(notes().ServeDialogIdle);
  EXPECT_FALSE(engine.CancelRequested);
}

TEST_F(WindowTest, TheLinkGlyphGoesFromNoLinkToCableOpenWithoutAPeer) {
  Open();
  // Read before any messages are pumped, since the glyph moves on to 1 once they are.
  EXPECT_EQ(window().LinkGlyphIndex(), 0);
  ASSERT_TRUE(suite::PumpUntil([&] { return window().LinkGlyphIndex() == 1; }));
  // Glyph 1 stands for an open cable only; the link itself stays down without a peer.
  EXPECT_FALSE(window().engine()->LinkUp);
}

TEST_F(WindowTest, TheWindowHasItsDesignedShapeAndCaptions) {
  Open();
  EXPECT_EQ(window().windowTitle(), "Norvalis");
  EXPECT_EQ(window().size(), QSize(608, 446));
  EXPECT_EQ(window().SpeedBar->height(), 32);
  EXPECT_EQ(window().Panel9->width(), 28);
  EXPECT_EQ(window().StatusBar1->PanelText(2), "Local Desktop");
  EXPECT_EQ(window().StatusBar2->PanelText(0), "Files");
  // One text serves as both tool tip and status tip, so a changed hint has to be set in both
  // places.
  const std::pair<const char*, const char*> hints[] = {
      {"SpeedButton1", "Show Property"},          {"SpeedButton3", "Delete File"},
      {"SpeedButton4", "Create New Folder"},      {"SpeedButton5", "Send to Local Desktop"},
      {"SpeedButton6", "Send to Remote Desktop"}, {"SpeedButton10", "Large Icons"},
      {"SpeedButton11", "Small Icons"},           {"SpeedButton12", "List Icons"},
      {"SpeedButton13", "Details"},               {"SpeedButton8", "back"},
      {"Button3", "Send to Local Desktop"},       {"Button4", "Send to Remote Desktop"},
  };
  for (const auto& [name, hint] : hints) {
    const auto* control = window().findChild<QWidget*>(name);
    // Stops here when a name is not found, because the next lines dereference the pointer.
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(control->toolTip(), hint) << name;
    EXPECT_EQ(control->statusTip(), hint) << name;
    // The 25 by 25 size holds for direct children of SpeedBar; controls with another parent skip
    // the check.
    if (control->parent() == window().SpeedBar) {
      EXPECT_EQ(control->size(), QSize(25, 25)) << name;
    }
  }
  struct Item {
    const char* name;
    const char* caption;
    const char* hint;
  };
  // Lookup goes by object name, which need not match the caption: FileSaveAsItem reads Property.
  // The & that marks the mnemonic letter stays in text(), so it is part of the expected caption.
  const Item items[] = {
      {"FileNewItem", "&New Folder", "Create a new file"},
      {"FileSaveAsItem", "Property", "Save current file under a new name"},
      {"FileExitItem", "E&xit", "Exit this application"},
      {"EditCopyItem", "Copy to Remote", "Copy selected item to clipboard"},
      {"EditPasteItem", "Copy to Local", "Paste contents of clipboard"},
      {"Delete2", "Delete", ""},
      {"Local1", "Local", ""},
      {"Remote1", "Remote", ""},
      {"Details1", "Details", ""},
      {"HelpAboutItem", "&About Norvalis", "Show program information"},
  };
  for (const Item& item : items) {
    const auto* action = window().findChild<QAction*>(item.name);
    ASSERT_NE(action, nullptr) << item.name;
    EXPECT_EQ(action->text(), item.caption) << item.name;
    EXPECT_EQ(action->statusTip(), item.hint) << item.name;
  }
  QStringList menus;
  for (QAction* top : window().menuBar()->actions()) menus << top->text();
  // The list comparison also fixes the order of the menus.
  EXPECT_EQ(menus, QStringList({"&File", "&Edit", "View", "&Help"}));
  // "Connect Remote" is an action of the window that no menu shows.
  EXPECT_EQ(window().ConnectRemote1->text(), "Connect Remote");
  EXPECT_TRUE(window().ConnectRemote1->associatedObjects().contains(&window()));
  // findChildren descends through the whole tree, so submenus are searched as well.
  for (const QMenu* menu : window().findChildren<QMenu*>()) EXPECT_FALSE(menu->actions().contains(window().ConnectRemote1));
}

TEST_F(WindowTest, AHintUnderTheMouseShowsOnTheStatusLine) {
  Open();
  QStatusTipEvent tip(window().SpeedButton3->statusTip());
  // Sent straight to the button, with no mouse involved; Qt passes a status tip event on to the
  // parents, so it can reach the window.
  QCoreApplication::sendEvent(window().SpeedButton3, &tip);
  EXPECT_EQ(window().StatusLine->SimpleText(), "Delete File");
  // An empty tip is what Qt sends when the mouse leaves. The braces keep the line from being read
  // as a function declaration.
  QStatusTipEvent leave{QString()};
  QCoreApplication::sendEvent(window().SpeedButton3, &leave);
  EXPECT_EQ(window().StatusLine->SimpleText(), "");
}

}  // namespace
}  // namespace norvalis
