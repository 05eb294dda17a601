/*
 * Runs the program from command line to exit code. RunNorvalis reads the options, sets up the
 * machine and the record, builds the forms, shows the main window and stays in Qt's event loop
 * until the application quits. NorvalisForms owns the forms and fixes the order in which they are
 * made and destroyed.
 */
#include "norvalis/norvalis_program.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <QSocketNotifier>
#include <cstdio>
#include <optional>
#include <string>

#include "formkit/error_boundary.h"
#include "formkit/stop_signals.h"
#include "norvalis/Main.h"
#include "norvalis/closef.h"
#include "norvalis/cpmsg.h"
#include "norvalis/cppromsg.h"
#include "norvalis/rcpmsg.h"
#include "program_record.h"
#include "win32/machine.h"

namespace norvalis {
namespace {

constexpr char kUsage[] =
    "usage: Norvalis [--place left|right]\n"
    "File transfer between two PCs joined by the network cable: this PC's drives and folders on the\n"
    "left, the other PC's on the right. It runs as the machine $SUITE_MACHINE names (a machine\n"
    "settings file) and meets the other PC in the cable folder $NORVALIS_CABLE (by default\n"
    "norsuite-<uid>/netcable in $XDG_RUNTIME_DIR or the temporary folder). One Norvalis runs per\n"
    "machine: a second start brings the first forward and ends.\n"
    "  --place left|right  open the window in the left or right half of the screen, not its centre\n"
    "  --help              show this text\n";

enum class Place { Centre, Left, Right };

// The place, or an exit code when the program ends here.
std::optional<int> ParseOptions(int argc, char** argv, Place& place) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::string value;
    // A --place at the very end has no value to take, so it fails this test and the next and is
    // reported as an unknown argument.
    if (arg == "--place" && i + 1 < argc) {
      value = argv[++i];
    } else if (arg.rfind("--place=", 0) == 0) {
      value = arg.substr(8);
    } else {
      std::fprintf(stderr, "Norvalis: unknown argument '%s'\n", arg.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (value == "left") {
      place = Place::Left;
    } else if (value == "right") {
      place = Place::Right;
    } else {
      std::fprintf(stderr, "Norvalis: --place takes left or right, not '%s'\n", value.c_str());
      return 2;
    }
  }
  return std::nullopt;
}

void PlaceWindow(QWidget& window, Place place) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (place == Place::Centre || !screen) return;
  const QRect area = screen->availableGeometry();
  const int half = area.width() / 2;
  // Centres the window in its half. On an area 1920 wide starting at x = 0, a window 800 wide
  // placed right gets 960 + (960 - 800) / 2 = 1040. A window wider than the half starts at the
  // half's left edge, because the margin is held at 0.
  const int left = area.x() + (place == Place::Left ? 0 : half) + std::max(0, (half - window.width()) / 2);
  window.move(left, area.y() + std::max(0, (area.height() - window.height()) / 2));
}

}  // namespace

NorvalisForms::NorvalisForms() = default;

NorvalisForms::~NorvalisForms() {
  // The forms go in the reverse order of Create, spelled out so that it does not depend on how the
  // members are declared.
  Form4.reset();
  Form3.reset();
  Form2.reset();
  CloseForm.reset();
  MainForm.reset();
}

bool NorvalisForms::Create() {
  MainForm = formkit::CreateForm<TMainForm>();
  // A main form that has halted ends the start here: the dialogs are not made, and RunNorvalis
  // returns 0 without showing a window.
  if (MainForm->Halted()) return false;
  MainForm->MakeMainForm();
  CloseForm = formkit::CreateForm<TCloseForm>();
  Form2 = formkit::CreateForm<TForm2>();
  Form3 = formkit::CreateForm<TForm3>();
  Form4 = formkit::CreateForm<TForm4>();
  MainForm->SetDialogs(CloseForm.get(), Form3.get(), Form4.get());
  return true;
}

int RunNorvalis(int argc, char** argv) {
  Place place = Place::Centre;
  // The options are read before QApplication exists, so --help and a bad argument are answered
  // even where no display can be opened.
  if (auto exitCode = ParseOptions(argc, argv, place)) return *exitCode;
  try {
    win32::Machine::processDefault();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Norvalis: cannot start: %s\n", error.what());
    return 1;
  }
  if (!ProgramRecord::OpenFromEnvironment()) {
    std::fprintf(stderr, "Norvalis: cannot write the test record $NORVALIS_TEST_RECORD\n");
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // closing the main window ends the program
  return formkit::RunProgram([&] {
    NorvalisForms forms;
    if (!forms.Create()) {
      ProgramRecord::Write("exit", "0");
      return 0;
    }
    TMainForm& window = *forms.MainForm;
    if (ProgramRecord::Active()) {
      // Both hooks are in place before Show, so what happens while the window first appears is
      // recorded too.
      window.NoteObserver = [](int code) { ProgramRecord::Write("note", std::to_string(code)); };
      window.OnActivated = [] { ProgramRecord::Write("activated"); };
    }
    // Declared after forms and so destroyed before it, while the window its callback refers to
    // still exists. A stop signal closes the window as a user would, and the shutdown below then
    // runs as usual.
    auto stopSignals = formkit::RunOnStopSignals([&window] { window.close(); });
    PlaceWindow(window, place);
    window.Show();
    ProgramRecord::Write("start", win32::Machine::current().name());
    QApplication::exec();
    // Runs after the event loop has ended but while all forms are still alive; they are destroyed
    // when the lambda returns.
    window.FormDestroy();
    ProgramRecord::Write("exit", "0");
    return 0;
  });
}

}  // namespace norvalis
