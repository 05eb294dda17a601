// TForm1, the main form of Uvo: menus, toolbar, the eight pages, the two workbooks, start-up and end.
#pragma once

#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "formkit/form.h"
#include "formkit/image.h"
#include "formkit/picture.h"
#include "formkit/popup_menu.h"
#include "spreadsheet/f1book.h"
#include "work_files.h"

class QAction;
class QComboBox;
class QPrinter;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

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
  // The 12 chart check boxes: each runs Fill Chart with its own sender when the record holds test
  // data (cell (3, 1) not empty), whether the user or the program changed the box.
  void CheckBox11Click(QObject* sender);
  void CheckBox12Click(QObject* sender);
  void CheckBox13Click(QObject* sender);
  void CheckBox14Click(QObject* sender);
  void CheckBox15Click(QObject* sender);
  void CheckBox16Click(QObject* sender);
  void CheckBox17Click(QObject* sender);
  void CheckBox18Click(QObject* sender);
  void CheckBox19Click(QObject* sender);
  void CheckBox20Click(QObject* sender);
  void CheckBox21Click(QObject* sender);
  void CheckBox22Click(QObject* sender);
  // "Download Test Result": the device's dump from the port named in ComboBox31 into the record,
  // then Fill Chart; a failure is told and leaves the record as it was.
  void Button4Click(QObject* sender);
  // The toolbar's "Download": shows ProgressBar2 for the transfer, then the download.
  void SpeedButton10Click(QObject* sender);

  // ---- patient files
  void New1Click();
  void Open1Click();
  void Save1Click();
  void Saveas1Click();
  // File > "Recent File" items 1 to 4.
  void N11Click();
  void N21Click();
  void N31Click();
  void N41Click();
  // "Recent File": puts the open name at the head of the recent list.
  void SpeedButton6Click();
  // The file Save writes (empty for a record without one) and the file last chosen to open or
  // saved; both host paths.
  const QString& SaveName() const { return saveName_; }
  const QString& OpenName() const { return openName_; }
  // Told each step of loading and saving a record as it runs ("recent", "new", "read", "names",
  // "caption", "table to form", "fill chart", "write"), so the order can be followed.
  std::function<void(std::string_view step)> StepObserver;

  // ---- the Option menu and the printer set-up
  // "Select Print Page": the printer set-up; what the user sets there is kept, PrinterChosen is not touched.
  void N1Click();
  // "Tester Name", "Clinic Name", "Clinic Telephone": the entry window TForm3, opened with the current
  // value; whatever it holds when it closes is stored (the tester name in the record, the clinic's
  // details in the settings and on Label148 and Label151).
  void N2Click();
  void N3Click();
  void N4Click();
  // File > "Print Setup", Ctrl+P, "Printing Setting": the printer set-up. Confirmed sets PrinterChosen
  // to 1; the result says whether this showing was confirmed, and a print command prints only then.
  bool PrintSetup1Click();
  // The program's one printer, with what the set-up dialogs chose (a printer or a PDF file), made by
  // whichever command needs it first.
  QPrinter& Printer();
  unsigned char PrinterChosen = 0;

  // ---- the E.T.F. result summaries
  // The click or double click of result label `code` (1 to 24): the code to settings cell (1, 5),
  // then PopupMenu1 at the mouse cursor.
  void EtfResultLabelClick(int code);
  // PopupMenu1's items: "No", "Yes" or the empty text into the combo box of the result named by
  // cell (1, 5); a cell that names no result changes nothing.
  void No1Click();
  void Yes1Click();
  void None1Click();
  // Moves over the page background of "Case History", "E.T.F. Result", "E.T.F. 2 Result": every
  // list of the page that shows "none" is emptied.
  void TabSheet1MouseMove();
  void TabSheet6MouseMove();
  void TabSheet8MouseMove();
  formkit::PopupMenu* PopupMenu1 = nullptr;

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
  QToolButton* SpeedButton10 = nullptr;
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
  void ConnectChartControls();
  void ChartBoxClick(QObject* sender);
  QString WorkPath(const char* name) const { return AppDir + QString::fromUtf8(name); }

  void ConnectOptionCommands();
  void ConnectEtfResults();
  QString AskEntry(const QString& item, const QString& current);
  void SetEtfResult(const QString& text);

  void ConnectDownloadControls();
  void ConnectFileCommands();
  // Patient files: the save question (false: the command is abandoned), writing, loading, New.
  bool AskSaveQuestion();
  std::optional<QString> FindSaveTarget();
  bool WriteRecord(const QString& target, bool becomesOpenName);
  void NewRecord();
  void LoadRecord(const QString& path);
  void OpenRecentItem(int item);
  void ShowRecentList();
  void ShowFileCaption(const QString& caption);
  void RunFillChart(QObject* sender);
  void Step(std::string_view step) const {
    if (StepObserver) StepObserver(step);
  }
  // The record as Save would write it, kept after each load, save, New and at start: any difference
  // (a typed edit, a download, the tester's name) counts as a change.
  TF1Book SavedForm() const;
  void TakeSnapshot() { snapshot_ = SavedForm(); }
  bool RecordChanged() const;

  std::unique_ptr<QPrinter> printer_;
  QString saveName_;
  QString openName_;
  TF1Book snapshot_;
  QStringList arguments_;
  QString caption_;
  std::array<formkit::Picture, 5> blankPictures_;
  TF1Book blankRecord_;
  bool damagedSettingsInPlace_ = false;
  // Set while Table To Form restores the "6cc" boxes: their handlers wait for the caller's one run.
  bool chartBoxesHeld_ = false;
};

extern TForm1* Form1;
