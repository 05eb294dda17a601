// The main window's controls, menus and components as the designer left them.
#include <QActionGroup>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "formkit/error_boundary.h"
#include "norvalis/Main.h"
#include "norvalis/dialog_style.h"
#include "norvalis/image_list.h"
#include "norvalis/list_view.h"
#include "norvalis/path_box.h"
#include "norvalis/pictures.h"
#include "norvalis/remote_commands.h"
#include "norvalis/status_bar.h"

namespace norvalis {

// The client area: it lays its children out whenever it is resized.
class TMainForm::ClientArea : public QWidget {
 public:
  // A child of the form, so Qt deletes it along with the form. The reference gives resizeEvent
  // access to the form's own layout method.
  ClientArea(TMainForm& form) : QWidget(&form), form_(form) {}

 protected:
  // The base class handles the event first. The layout then runs through RunGuarded because Qt
  // does not support exceptions that travel through its event code.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    formkit::RunGuarded(&form_, [this] { form_.LayOutClient(); });
  }

 private:
  TMainForm& form_;
};

namespace {

constexpr int kSpeedBarHeight = 32;
constexpr int kSpeedButtonSize = 25;
// Must stay twice the 14 that FormResize takes off each half, or the two panes come out with
// different widths.
constexpr int kGapWidth = 28;
// Measured from the top of the panes: the first arrow sits at 32 + 120 = 152 in the client and the
// second, kArrowSpacing lower, at 192.
constexpr int kArrowTop = 120;
constexpr int kArrowSpacing = 40;
constexpr int kCaptionPanelHeight = 20;
constexpr int kToolPanelHeight = 28;
constexpr int kPathBoxWidth = 177;
constexpr int kPathBoxHeight = 22;

// Hands back the same pointer with its own type, so a control can be made, named and stored in one
// expression. The names are more than labels: locking the window during a copy finds its controls
// and actions by these strings, so a renamed one would stay enabled.
template <class Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QFrame* MakePanel(QWidget* parent, const char* name) {
  auto* panel = Named(new QFrame(parent), name);
  panel->setFrameShape(QFrame::StyledPanel);
  return panel;
}

// Plain text keeps Qt from reading a caption as markup. Filling the background is needed for
// ColourPanel, whose face colour marks the active pane and would otherwise not be painted.
QLabel* MakeCaptionPanel(QWidget* parent, const char* name, const char* caption) {
  auto* panel = Named(new QLabel(QString::fromLatin1(caption), parent), name);
  panel->setTextFormat(Qt::PlainText);
  panel->setAlignment(Qt::AlignCenter);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setAutoFillBackground(true);
  panel->setFixedHeight(kCaptionPanelHeight);
  return panel;
}

// The tool tip appears at the pointer, while the status tip reaches TMainForm::event as an event
// and ends up in StatusLine.
void SetHint(QWidget* control, const char* hint) {
  control->setToolTip(QString::fromLatin1(hint));
  control->setStatusTip(QString::fromLatin1(hint));
}

}  // namespace

// Builds and wires the controls but makes no engine; FormCreate does that later. The panes must
// exist before WirePanes and WireCopySessions, which connect to them, and the window is sized last
// because LayOutClient uses controls from several of the build steps.
TMainForm::TMainForm() {
  setObjectName("MainForm");
  setWindowTitle("Norvalis");
  setFont(QFont("MS Sans Serif"));
  client_ = new ClientArea(*this);
  setCentralWidget(client_);
  BuildComponents();
  BuildSpeedBar(*client_);
  BuildPanes(*client_);
  BuildHiddenButtons(*client_);
  BuildMenus();
  WirePanes();
  WireCopySessions();
  resize(608, 446);
  CentreOnScreen(*this);
  // Entering a pane by keyboard or mouse activates it. Focus on something outside both panes, such
  // as an arrow button, leaves the active pane as it is, so a copy command does not change it.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // Null when the focus leaves the application; the active pane then stays active.
    if (!now) return;
    formkit::RunGuarded(this, [&] {
      if (Panel1->isAncestorOf(now)) Panel1Enter();
      if (Panel2->isAncestorOf(now)) Panel2Enter();
    });
  });
}

// The sizes given to the lists have to match the pictures put in them: 32 x 32 for the large file
// images and 16 x 16 for the others. The link glyphs are filled here because FormCreate copies
// them out of ImageList1.
void TMainForm::BuildComponents() {
  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setInterval(10);
  ImageList1 = Named(new TImageList(16, 16, this), "ImageList1");
  ImageList2 = Named(new TImageList(32, 32, this), "ImageList2");
  ImageList3 = Named(new TImageList(16, 16, this), "ImageList3");
  ImageList4 = Named(new TImageList(16, 16, this), "ImageList4");
  FillLinkGlyphs(*ImageList1);
  FillLargeFileImages(*ImageList2);
  FillSmallFileImages(*ImageList3);
  FillDriveTypeImages(*ImageList4);
}

// Places the buttons by a running left edge, with a wider gap before each group. From 4, the link
// button ends at 29; a gap of 8 puts SpeedButton1 at 37, the next two follow at 62 and 87, and
// another gap puts SpeedButton5 at 120. Adding a button in the middle therefore shifts those after
// it.
void TMainForm::BuildSpeedBar(QWidget& client) {
  SpeedBar = MakePanel(&client, "SpeedBar");
  int left = 4;
  const auto button = [&](const char* name, std::optional<Glyph> glyph, const char* hint, void (TMainForm::*handler)(),
                          int gapBefore) {
    left += gapBefore;
    auto* speedButton = Named(new QToolButton(SpeedBar), name);
    speedButton->setAutoRaise(true);
    speedButton->setGeometry(left, 3, kSpeedButtonSize, kSpeedButtonSize);
    speedButton->setIconSize(QSize(16, 16));
    if (glyph) speedButton->setIcon(QIcon(GlyphPicture(*glyph)));
    if (hint) SetHint(speedButton, hint);
    // The member pointer is captured by value because the connection outlives this helper and its
    // arguments.
    if (handler) formkit::Connect(speedButton, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
    left += kSpeedButtonSize;
    return speedButton;
  };
  // Shows the state of the link and starts nothing, so it has no hint or handler. Its icon comes
  // later from ShowLinkGlyph.
  SpeedButton7 = button("SpeedButton7", std::nullopt, nullptr, nullptr, 0);
  SpeedButton1 = button("SpeedButton1", Glyph::Property, "Show Property", &TMainForm::SpeedButton1Click, 8);
  SpeedButton3 = button("SpeedButton3", Glyph::Delete, "Delete File", &TMainForm::WindowTile, 0);
  SpeedButton4 = button("SpeedButton4", Glyph::NewFolder, "Create New Folder", &TMainForm::WindowCascade, 0);
  SpeedButton5 = button("SpeedButton5", Glyph::SendToLocal, "Send to Local Desktop", &TMainForm::WindowArrange, 8);
  SpeedButton6 = button("SpeedButton6", Glyph::SendToRemote, "Send to Remote Desktop", &TMainForm::FilePrintSetup, 0);
  SpeedButton10 = button("SpeedButton10", Glyph::LargeIcons, "Large Icons", &TMainForm::SpeedButton10Click, 8);
  SpeedButton11 = button("SpeedButton11", Glyph::SmallIcons, "Small Icons", &TMainForm::SpeedButton11Click, 0);
  SpeedButton12 = button("SpeedButton12", Glyph::List, "List Icons", &TMainForm::SpeedButton12Click, 0);
  SpeedButton13 = button("SpeedButton13", Glyph::Details, "Details", &TMainForm::SpeedButton13Click, 0);
}

void TMainForm::BuildPanes(QWidget& client) {
  // The members are references to the form's own pointers, so assigning through them in the loop
  // fills Panel1, files and the rest. Plain pointer members would leave the form's fields unset.
  struct Pane {
    QFrame*& panel;
    QLabel*& caption;
    QFrame*& tools;
    TPathBox*& pathBox;
    QToolButton*& back;
    TListView*& list;
    TStatusBar*& status;
    const char* names[7];
    const char* captionText;
    const char* backHint;
  };
  // The seven names follow the order in which the loop uses them: panel, caption, tool panel, path
  // box, back button, list, status bar. Swapping two would compile and give the controls each
  // other's names.
  Pane panes[] = {
      {Panel1, Panel7, Panel3, ComboBox1, SpeedButton8, files, StatusBar1,
       {"Panel1", "Panel7", "Panel3", "ComboBox1", "SpeedButton8", "files", "StatusBar1"}, "Local Desktop", "back"},
      {Panel2, Panel8, Panel5, ComboBox2, SpeedButton9, ListView2, StatusBar2,
       {"Panel2", "Panel8", "Panel5", "ComboBox2", "SpeedButton9", "ListView2", "StatusBar2"}, "Remote Desktop",
       nullptr},
  };
  for (Pane& pane : panes) {
    pane.panel = MakePanel(&client, pane.names[0]);
    auto* column = new QVBoxLayout(pane.panel);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(1);
    pane.caption = MakeCaptionPanel(pane.panel, pane.names[1], pane.captionText);
    pane.tools = MakePanel(pane.panel, pane.names[2]);
    pane.tools->setFixedHeight(kToolPanelHeight);
    pane.pathBox = Named(new TPathBox(pane.tools), pane.names[3]);
    // The children of the tool panel have fixed places: the path box ends at 2 + 177 = 179 and the
    // back button starts at 182.
    pane.pathBox->setGeometry(2, 3, kPathBoxWidth, kPathBoxHeight);
    pane.back = Named(new QToolButton(pane.tools), pane.names[4]);
    pane.back->setAutoRaise(true);
    pane.back->setGeometry(kPathBoxWidth + 5, 1, kSpeedButtonSize, kSpeedButtonSize);
    pane.back->setIcon(QIcon(GlyphPicture(Glyph::Back)));
    if (pane.backHint) SetHint(pane.back, pane.backHint);
    pane.list = Named(new TListView(pane.panel), pane.names[5]);
    pane.status = Named(new TStatusBar(pane.panel), pane.names[6]);
    pane.status->SetPanelWidths({80, 80, 50});
    pane.status->SetPanelText(0, "Files");
    pane.status->SetPanelText(1, "Bytes");
    pane.status->SetPanelText(2, pane.captionText);
    // Only the list gets a stretch of 1, so it takes the height that the three other rows leave.
    // The casts give the braced list a single element type.
    for (QWidget* control : {static_cast<QWidget*>(pane.caption), static_cast<QWidget*>(pane.tools),
                             static_cast<QWidget*>(pane.list), static_cast<QWidget*>(pane.status)})
      column->addWidget(control, control == pane.list ? 1 : 0);
    // A click on the caption or on the tool panel activates the pane as entering it does.
    pane.caption->installEventFilter(this);
    pane.tools->installEventFilter(this);
  }
  fLabel1 = Named(new formkit::Label(Panel1), "fLabel1");
  fLabel1->hide();
  Panel9 = MakePanel(&client, "Panel9");
  // The arrows are children of the client, not of Panel9, although they lie over it. That is why
  // LayOutClient raises them.
  Button3 = Named(new QPushButton("<--", &client), "Button3");
  Button4 = Named(new QPushButton("-->", &client), "Button4");
  SetHint(Button3, "Send to Local Desktop");
  SetHint(Button4, "Send to Remote Desktop");
  formkit::Connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  formkit::Connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  StatusLine = Named(new TStatusBar(&client), "StatusLine");
  // In simple mode one text spans the whole bar, which is where ShowHint writes.
  StatusLine->SetSimplePanel(true);
}

// Each button is hidden as soon as it is made, since a child created before its parent is shown
// would otherwise appear along with it. A null handler leaves the button unconnected, as with
// Button10.
void TMainForm::BuildHiddenButtons(QWidget& client) {
  const auto hidden = [&](const char* name, const char* caption, void (TMainForm::*handler)()) {
    auto* button = Named(new QPushButton(QString::fromLatin1(caption), &client), name);
    button->hide();
    if (handler) formkit::Connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return button;
  };
  Button1 = hidden("Button1", "Button1", &TMainForm::Button1Click);
  Button2 = hidden("Button2", "Connect", &TMainForm::Button2Click);
  Button5 = hidden("Button5", "clr", &TMainForm::Button5Click);
  Button10 = hidden("Button10", "Button10", nullptr);
}

void TMainForm::BuildMenus() {
  // A null parent puts the menu on the menu bar; otherwise it becomes a submenu, as Refresh1 does
  // under View1.
  const auto menu = [this](QMenu* parent, const char* name, const char* caption) {
    QMenu* made = parent ? parent->addMenu(QString::fromLatin1(caption)) : menuBar()->addMenu(QString::fromLatin1(caption));
    made->setObjectName(QString::fromLatin1(name));
    return made;
  };
  // Unlike the helpers for speed buttons and hidden buttons, this one connects without a test, so
  // each item needs a handler. A null hint is allowed and leaves the status tip unset.
  const auto item = [this](QMenu* parent, const char* name, const char* caption, const char* hint,
                           void (TMainForm::*handler)()) {
    QAction* action = parent->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    if (hint) action->setStatusTip(QString::fromLatin1(hint));
    formkit::Connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
  };
  QMenu* file = menu(nullptr, "File1", "&File");
  FileNewItem = item(file, "FileNewItem", "&New Folder", "Create a new file", &TMainForm::FileNew);
  FileSaveAsItem = item(file, "FileSaveAsItem", "Property", "Save current file under a new name",
                        &TMainForm::FileSaveAsItemClick);
  file->addSeparator();
  FileExitItem = item(file, "FileExitItem", "E&xit", "Exit this application", &TMainForm::FileExit);

  QMenu* edit = menu(nullptr, "Edit1", "&Edit");
  EditCopyItem = item(edit, "EditCopyItem", "Copy to Remote", "Copy selected item to clipboard", &TMainForm::EditCopy);
  EditPasteItem = item(edit, "EditPasteItem", "Copy to Local", "Paste contents of clipboard", &TMainForm::EditPaste);
  Delete2 = item(edit, "Delete2", "Delete", nullptr, &TMainForm::Delete2Click);
  edit->addSeparator();
  SelectAll1 = item(edit, "SelectAll1", "Select All", nullptr, &TMainForm::SelectAll1Click);
  ClearSelection1 = item(edit, "ClearSelection1", "Clear Selection", nullptr, &TMainForm::ClearSelection1Click);
  InvertSelection1 = item(edit, "InvertSelection1", "Invert Selection", nullptr, &TMainForm::InvertSelection1Click);

  QMenu* view = menu(nullptr, "View1", "View");
  QMenu* refresh = menu(view, "Refresh1", "Refresh");
  Local1 = item(refresh, "Local1", "Local", nullptr, &TMainForm::Local1Click);
  Remote1 = item(refresh, "Remote1", "Remote", nullptr, &TMainForm::Remote1Click);
  LargeIcons1 = item(view, "LargeIcons1", "Large Icons", nullptr, &TMainForm::LargeIcons1Click);
  SmallIcons1 = item(view, "SmallIcons1", "Small Icons", nullptr, &TMainForm::SmallIcons1Click);
  List1 = item(view, "List1", "List", nullptr, &TMainForm::List1Click);
  Details1 = item(view, "Details1", "Details", nullptr, &TMainForm::Details1Click);
  // Radio group 2: one view mode checked at a time.
  auto* viewModes = new QActionGroup(this);
  viewModes->setObjectName("RadioGroup2");
  viewModes->setExclusive(true);
  // The actions must be checkable for the group to have an effect; checking one then unchecks the
  // one checked before.
  for (QAction* mode : {LargeIcons1, SmallIcons1, List1, Details1}) {
    mode->setCheckable(true);
    viewModes->addAction(mode);
  }
  // Matches the report style FormCreate gives both lists. Setting the mark from code does not emit
  // triggered, so Details1Click is not run.
  Details1->setChecked(true);

  QMenu* help = menu(nullptr, "Help1", "&Help");
  HelpAboutItem = item(help, "HelpAboutItem", "&About Norvalis", "Show program information", &TMainForm::HelpAbout);

  // Belongs to no menu: it is owned by the form and added to the window itself. Button5Click
  // disables it when the remote pane is cleared.
  ConnectRemote1 = new QAction("Connect Remote", this);
  ConnectRemote1->setObjectName("ConnectRemote1");
  addAction(ConnectRemote1);
}

// Reads the client's size and moves only its children, so it does not set off another resize of
// the client.
void TMainForm::LayOutClient() {
  const int width = client_->width();
  const int height = client_->height();
  // Has to come first: it sets the width of Panel1 and the x of both arrows, which are read back
  // below.
  FormResize();
  const int statusHeight = StatusLine->height();
  // The lower bound keeps a very small window from giving a negative height. A client 400 high
  // with a status line of 20 leaves 400 - 32 - 20 = 348.
  const int paneHeight = std::max(0, height - kSpeedBarHeight - statusHeight);
  const int localWidth = std::max(0, Panel1->width());
  SpeedBar->setGeometry(0, 0, width, kSpeedBarHeight);
  Panel1->setGeometry(0, kSpeedBarHeight, localWidth, paneHeight);
  Panel9->setGeometry(localWidth, kSpeedBarHeight, kGapWidth, paneHeight);
  // Takes whatever is left, so an odd pixel goes to the remote pane: 608 gives 290 on both sides,
  // 609 gives 290 and 291.
  Panel2->setGeometry(localWidth + kGapWidth, kSpeedBarHeight, std::max(0, width - localWidth - kGapWidth), paneHeight);
  StatusLine->setGeometry(0, height - statusHeight, width, statusHeight);
  // Keeps the x from FormResize and sets the rest. At 24 wide in a gap of 28, the button has 2
  // pixels free on each side.
  Button3->setGeometry(Button3->x(), kSpeedBarHeight + kArrowTop, 24, kSpeedButtonSize);
  Button4->setGeometry(Button4->x(), kSpeedBarHeight + kArrowTop + kArrowSpacing, 24, kSpeedButtonSize);
  // Panel9 fills the gap as a sibling, so the arrows must be above it to be seen and clicked.
  Button3->raise();
  Button4->raise();
}

}  // namespace norvalis
