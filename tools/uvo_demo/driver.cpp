// uvo-demo-driver: Uvo's own main form, offscreen, does what a user would do in the demonstration:
// chooses the port, presses "Download Test Result", saves the record through File > "Save as" and
// leaves a picture of every chart page. Uvo itself knows nothing of this.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "formkit/error_boundary.h"
#include "formkit/messages.h"
#include "ui/dialog_script.h"
#include "uvo_program.h"

namespace {

constexpr char kUsage[] =
    "usage: uvo-demo-driver [--port COMn]\n"
    "Starts Uvo's main window offscreen in the current folder, downloads the test results from the\n"
    "audiometer on the port (COM1 unless told), saves the record as demonstration.uvo and every chart\n"
    "page as a PNG picture there, closes Uvo and prints the paths of the files.\n"
    "Exit code: 0 done, 1 the download or a save failed, 2 a wrong option.\n";

constexpr char kPatientFile[] = "demonstration.uvo";

// The pages that hold graph images.
constexpr const char* kChartPages[] = {"TabSheet2", "TabSheet9", "TabSheet4", "TabSheet5", "TabSheet7"};

// "E.T.F. 2" -> "etf-2.png".
QString PictureName(const QString& caption) {
  QString name;
  for (const QChar c : caption.toLower()) {
    if (c.isLetterOrNumber()) {
      name += c;
    } else if (c == u' ' && !name.endsWith(u'-')) {
      name += u'-';
    }
  }
  return name + QStringLiteral(".png");
}

// Everything Uvo showed: the driver answers only what it expects, so anything else is a failure.
bool ToldAnything(const ui::DialogScript& script, const std::vector<std::string>& unexpected) {
  for (const ui::ShownDialog& shown : script.shown()) {
    if (shown.kind == ui::DialogKind::MessageBox) std::cerr << "Uvo said (" << shown.caption << "): " << shown.text << "\n";
  }
  for (const std::string& message : unexpected) std::cerr << "uvo-demo-driver: " << message << "\n";
  return !unexpected.empty();
}

int Demonstrate(const QString& port) {
  std::vector<std::string> unexpected;
  ui::SetDialogFailureHandler([&unexpected](const std::string& message) { unexpected.push_back(message); });
  uvo::UvoForms forms = uvo::CreateForms({});
  TForm1& form = *forms.form1;
  form.Show();
  const QDir folder(form.AppDir);

  {
    ui::DialogScript script;  // nothing is expected during the download
    form.ComboBox31->setCurrentText(port);
    form.Button4->click();
    if (ToldAnything(script, unexpected)) {
      std::cerr << "uvo-demo-driver: the download from " << port.toStdString() << " did not succeed.\n";
      return 1;
    }
  }
  std::cout << "Downloaded from " << port.toStdString() << ": " << form.F1Book1.GetCellText(1, 2).trimmed().toStdString()
            << "\n";

  const QString patientFile = folder.absoluteFilePath(QString::fromUtf8(kPatientFile));
  {
    ui::DialogScript script;
    script.answerSave(patientFile.toStdString());
    form.findChild<QAction*>(QStringLiteral("Saveas1"))->trigger();
    if (ToldAnything(script, unexpected) || form.SaveName() != patientFile) {
      std::cerr << "uvo-demo-driver: the record was not saved as " << patientFile.toStdString() << ".\n";
      return 1;
    }
  }
  std::cout << "Patient file: " << patientFile.toStdString() << "\n";

  for (const char* name : kChartPages) {
    auto* page = form.findControl<QWidget>(name);
    form.PageControl1->setCurrentWidget(page);
    formkit::ProcessWaitingMessages();
    const QString picture = folder.absoluteFilePath(PictureName(form.PageControl1->tabText(form.PageControl1->currentIndex())));
    if (!page->grab().save(picture, "PNG")) {
      std::cerr << "uvo-demo-driver: the picture " << picture.toStdString() << " could not be written.\n";
      return 1;
    }
    std::cout << "Chart page: " << picture.toStdString() << "\n";
  }
  form.PageControl1->setCurrentIndex(0);
  form.close();
  return 0;
}

// Qt's offscreen platform says at every fixed-size window that it cannot pass size hints on; with
// no window manager to pass them to, that means nothing to the person who started the demonstration.
QtMessageHandler qtHandler = nullptr;
void DropOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
  qtHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  QString port = QStringLiteral("COM1");
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = QString::fromLocal8Bit(argv[++i]);
    } else {
      std::fprintf(stderr, "uvo-demo-driver: unknown option %s\n\n%s", argv[i], kUsage);
      return 2;
    }
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");  // a driver: no window to show, whatever the desktop
  qtHandler = qInstallMessageHandler(DropOffscreenNoise);
  QApplication application(argc, argv);
  return formkit::RunProgram([&] { return Demonstrate(port); });
}
