#include "Unit1.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "design_pictures.h"
#include "etf2_captions.h"
#include "formkit/control_access.h"
#include "formkit/error_boundary.h"
#include "formkit/memo.h"
#include "formkit/text_fit.h"
#include "record_cell_map.h"
#include "settings_file.h"
#include "ui/message_box.h"
#include "unit1_controls.h"
#include "unit1_menu.h"
#include "uvo_fonts.h"
#include "uvo_title.h"
#include "win32/host_paths.h"

TForm1* Form1 = nullptr;

namespace {

constexpr char kDesignCaption[] = "Uvo (Alfa3.4)";
constexpr short kWorkbookFileType = 2;
constexpr int kDumpLength = 16277;  // the download's progress runs over the dump's bytes

// The images whose design pictures are the work bitmaps, in the order of uvo::WorkBitmap.
constexpr std::array<int, 5> kWorkBitmapImages = {2, 3, 7, 9, 15};

std::filesystem::path Host(const QString& path) { return std::filesystem::path(path.toStdString()); }

// The page title stands across the page's whole width, its text centred, whatever width the page
// control gives its pages.
void CentreTitle(QLabel& title) {
  title.setFont(uvo::PageTitleFont());
  title.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  auto* layout = new QVBoxLayout(title.parentWidget());  // it holds the title only
  layout->setContentsMargins(0, title.y(), 0, 0);
  layout->addWidget(&title);
  layout->addStretch();
}

void Tell(QWidget* parent, const QString& text, unsigned icon) {
  ui::MessageBox(parent, text.toStdString(), uvo::kProgramTitle, MB_OK | icon);
}

}  // namespace

TForm1::TForm1(QStringList arguments) : arguments_(std::move(arguments)) {
  Form1 = this;
  setObjectName(QStringLiteral("Form1"));
  setFont(uvo::FormFont());
  auto* client = new QWidget(this);
  setCentralWidget(client);
  client->setFixedSize(kClientWidth, kDesignClientHeight);
  layout()->setSizeConstraint(QLayout::SetFixedSize);  // a single fixed border: no resizing
  formkit::BuildControls(*client, uvo::Form1Controls());
  uvo::BuildMainMenu(*this, uvo::Form1Menu());

  PageControl1 = findControl<QTabWidget>("PageControl1");
  for (int n = 1; n < static_cast<int>(Images.size()); ++n) {
    Images[n] = findControl<formkit::Image>("Image" + std::to_string(n));
  }
  ComboBox31 = findControl<QComboBox>("ComboBox31");
  ProgressBar1 = findControl<QProgressBar>("ProgressBar1");
  ProgressBar2 = findControl<QProgressBar>("ProgressBar2");
  Button4 = findControl<QPushButton>("Button4");
  const char* recentNames[] = {"N11", "N21", "N31", "N41"};
  for (std::size_t i = 0; i < RecentItems.size(); ++i) RecentItems[i] = findControl<QAction>(recentNames[i]);

  // The record keeps ten chunks of 250 characters per memo: a memo takes no more, so nothing is lost unseen.
  for (int m = 1; m <= uvo::kMemoCount; ++m) {
    findControl<formkit::Memo>("Memo" + std::to_string(m))->SetMaxLength(uvo::kMemoMaxLength);
  }
  for (QProgressBar* bar : {ProgressBar1, ProgressBar2}) {
    bar->setRange(0, kDumpLength);
    bar->setValue(0);
  }

  const auto& designs = uvo::Designs();
  const std::pair<int, const formkit::Picture*> pictures[] = {
      {1, &designs.logo},           {2, &designs.tympanogram3ml},  {3, &designs.tympanogram6ml},
      {7, &designs.etf2Grid},       {9, &designs.audiogramGrid},   {15, &designs.reflexCell},
      {10, &designs.couldNotTest},  {11, &designs.didNotTest},       {12, &designs.rightResponse},
      {13, &designs.leftResponse},  {14, &designs.rightNoResponse}, {43, &designs.compensated},
      {44, &designs.notCompensated}, {45, &designs.letterC},       {46, &designs.letterD},
      {47, &designs.rightWord},     {48, &designs.leftWord},
  };
  for (const auto& [n, picture] : pictures) Images[n]->setPicture(*picture);
  Images[1]->setStretch(true);

  formkit::Connect(findControl<QAction>("Exit1"), &QAction::triggered, this, [this] { Exit1Click(); });
  formkit::Connect(findControl<QAction>("Help1"), &QAction::triggered, this, [this] { Help1Click(); });
  ConnectDownloadControls();
  ConnectFileCommands();
  ConnectChartControls();
  ConnectOptionCommands();
  ConnectEtfResults();
  // The print commands come with the reports; their items are there and do nothing yet.

  CentreTitle(*findControl<QLabel>("Label45"));
  SetCaption(QString::fromUtf8(kDesignCaption));
  formkit::FitTexts(*client);  // the stand-in font is wider than the design's
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::SetCaption(const QString& caption) {
  caption_ = caption;
  QString shown = caption;
  shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));  // Qt's window-modified mark, doubled to show
  setWindowTitle(shown);
}

const formkit::Picture& TForm1::BlankPicture(uvo::WorkBitmap bitmap) const {
  return blankPictures_.at(static_cast<std::size_t>(bitmap));
}

void TForm1::FormCreate() {
  AppDir = QDir::currentPath();
  if (!AppDir.endsWith(QChar(u'/'))) AppDir += QChar(u'/');
  centralWidget()->setFixedSize(kClientWidth, kClientHeight);

  uvo::DeleteWorkFiles(AppDir);
  for (std::size_t i = 0; i < kWorkBitmapImages.size(); ++i) {
    blankPictures_[i] = std::as_const(*Images[kWorkBitmapImages[i]]).picture();
    uvo::WriteWorkBitmap(AppDir, uvo::kWorkBitmapNames[i], blankPictures_[i]);
  }
  PrepareGraphImages();
  for (const char* name : uvo::kWorkBitmapNames) uvo::HideWorkFile(AppDir, name);
  LoadSettings();
}

void TForm1::PrepareGraphImages() {
  const auto picture = [this](int n) -> const formkit::Picture& { return std::as_const(*Images[n]).picture(); };
  Images[2]->setPicture(picture(3));  // both tympanograms on the 0..6 ml grid: the "6cc" boxes start checked
  Images[2]->picture().Draw(160, 0, picture(47));
  Images[3]->picture().Draw(160, 0, picture(48));
  Images[5]->setPicture(picture(2));
  Images[4]->setPicture(picture(3));
  Images[6]->setPicture(picture(7));
  Images[7]->picture().Draw(127, 10, picture(47));
  Images[6]->picture().Draw(127, 10, picture(48));
  Images[8]->setPicture(picture(9));
  Images[9]->picture().Draw(150, 0, picture(47));
  Images[8]->picture().Draw(150, 0, picture(48));
  for (int n = 16; n <= 42; ++n) Images[n]->setPicture(picture(15));
}

void TForm1::LoadSettings() {
  const QString path = WorkPath(uvo::kSettingsName);
  const uvo::SettingsLoad load = uvo::LoadSettings(F1Book2, path);
  if (!load.problem.isEmpty()) {
    damagedSettingsInPlace_ = !load.setAside;
    Tell(this, load.problem, MB_ICONWARNING);
  }
  if (!load.loaded) return;
  LoadLogo(F1Book2.GetCellText(1, 3));
  formkit::SetControlText(*this, "Label148", F1Book2.GetCellText(1, 1));
  formkit::SetControlText(*this, "Label151", F1Book2.GetCellText(1, 2));
  ShowRecentList();
}

void TForm1::LoadLogo(const QString& path) {
  // No path, or nothing there: the design picture stays, as the settings allow.
  if (path.isEmpty() || !win32::HostPathExists(Host(path))) return;
  try {
    Images[1]->setPicture(formkit::Picture::LoadFromFile(path, kMaxLogoPixels));
  } catch (const formkit::PictureError& error) {
    Tell(this, QStringLiteral("The clinic logo %1 %2; it is not shown.").arg(path, error.reason()), MB_ICONWARNING);
  }
}

void TForm1::FormShow() {
  F1Book1.SetCellText(1, 1, Caption());
  blankRecord_ = F1Book1;
  try {
    F1Book1.WriteWorkbook(WorkPath(uvo::kTemplateName), kWorkbookFileType);
  } catch (const WorkbookError&) {
    // New takes the template from memory; the file is only kept for whoever looks.
  }
  uvo::HideWorkFile(AppDir, uvo::kTemplateName);
  uvo::ClearEtf2TagCaptions(*this);
  OpenCommandLineFile();
}

void TForm1::FormClose(formkit::CloseAction& action) {
  // An unsaved record is not lost unasked: Cancel, or a save that did not happen, keeps the program open.
  if (!AskSaveQuestion()) {
    action = formkit::CloseAction::None;
    return;
  }
  // The end goes on whatever fails here: the user is told, the work files still go.
  const QString path = WorkPath(uvo::kSettingsName);
  if (damagedSettingsInPlace_ && uvo::SetAside(path)) damagedSettingsInPlace_ = false;
  if (damagedSettingsInPlace_) {
    Tell(this, QStringLiteral("The settings are not saved: the damaged file %1 could not be set aside.").arg(path),
         MB_ICONERROR);
  } else {
    try {
      F1Book2.WriteWorkbook(path, kWorkbookFileType);
    } catch (const WorkbookError& error) {
      Tell(this, QStringLiteral("The settings are not saved: %1").arg(error.message()), MB_ICONERROR);
    }
  }
  uvo::DeleteWorkFiles(AppDir);
}

void TForm1::Exit1Click() { Close(); }

void TForm1::Help1Click() {
  const QString help = WorkPath(uvo::kHelpName);
  if (!win32::HostFileExists(Host(help))) {
    Tell(this, QStringLiteral("The help file %1 is missing.").arg(help), MB_ICONINFORMATION);
    return;
  }
  if (reinterpret_cast<std::intptr_t>(win32::HostShellOpen(Host(help))) <= 32) {
    Tell(this, QStringLiteral("The help file %1 cannot be opened.").arg(help), MB_ICONWARNING);
  }
}

void TForm1::SpeedButton4Click() {
  // Every caller runs Fill Chart itself right after: the "6cc" boxes set here start no run of their own.
  const QScopedValueRollback<bool> hold(chartBoxesHeld_, true);
  uvo::TableToForm(F1Book1, *this);
}

void TForm1::SpeedButton5Click() { uvo::FormToTable(*this, F1Book1); }
