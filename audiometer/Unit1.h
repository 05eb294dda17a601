// TForm1, the main form of Uvo: menus, toolbar, the eight pages, the two workbooks, start-up and end.
#pragma once

#include <QStringList>
#include <array>

#include "formkit/form.h"
#include "formkit/image.h"
#include "formkit/picture.h"
#include "spreadsheet/f1book.h"
#include "work_files.h"

class QAction;
class QComboBox;
class QProgressBar;
class QPushButton;
class QTabWidget;

class TForm1 : public formkit::MainForm {
 public:
  // `arguments`: the command line after the program name.
  explicit TForm1(QStringList arguments = {});
  ~TForm1() override;

  // ---- handlers
  void FormCreate();
  void FormShow();
  void FormClose(formkit::CloseAction& action);
  void Exit1Click();
  void Help1Click();
  void SpeedButton4Click();  // "Table To Form"
  void SpeedButton5Click();  // "Form To Table"
  // "Fill Chart". `sender` is Button4 on the download's own run.
  void SpeedButton7Click(QObject* sender);
  // "Download Test Result".
  void Button4Click();

  // The window caption, shown as it stands ("[*]" included).
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

  // ---- state
  QString AppDir;    // the working folder at start, with a trailing separator
  TF1Book F1Book1;   // the PatientWorkbook
  TF1Book F1Book2;   // the SettingsWorkbook
  // The blank pictures and template as written to the work files; New and the charts use these.
  const formkit::Picture& BlankPicture(uvo::WorkBitmap bitmap) const;
  const TF1Book& BlankRecord() const { return blankRecord_; }
  const QStringList& Arguments() const { return arguments_; }

  // ---- controls (all of them: findControl by designer name)
  QTabWidget* PageControl1 = nullptr;
  std::array<formkit::Image*, 49> Images{};  // Images[n] is Image<n>
  QComboBox* ComboBox31 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QProgressBar* ProgressBar2 = nullptr;
  QPushButton* Button4 = nullptr;
  std::array<QAction*, 4> RecentItems{};  // N11, N21, N31, N41

  static constexpr int kClientWidth = 889;
  static constexpr int kDesignClientHeight = 702;
  static constexpr int kClientHeight = 625;
  // A clinic logo larger than this is refused (it is shown 73 x 41 pixels).
  static constexpr std::int64_t kMaxLogoPixels = 4096 * 4096;

 protected:
  void OnCreate() override { FormCreate(); }
  void OnShow() override { FormShow(); }
  void OnClose(formkit::CloseAction& action) override { FormClose(action); }

 private:
  void PrepareGraphImages();
  void LoadSettings();
  void LoadLogo(const QString& path);
  void OpenCommandLineFile();
  QString WorkPath(const char* name) const { return AppDir + QString::fromUtf8(name); }

  QStringList arguments_;
  QString caption_;
  std::array<formkit::Picture, 5> blankPictures_;
  TF1Book blankRecord_;
  bool damagedSettingsInPlace_ = false;
};

extern TForm1* Form1;
