/*
 * Runs the program from command line to exit code. Options are parsed first, then the machine
 * settings are loaded and the test record is opened, all before QApplication exists, so these
 * failures are reported on stderr without a window. After that the application object is built,
 * initialised, run in the event loop and ended. The exit code is 2 for bad arguments and 1 for a
 * failed start; help and a handed-over second start give 0.
 */
#include "orvex_program.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "formkit/error_boundary.h"
#include "formkit/stop_signals.h"
#include "main_frame.h"
#include "orvex_app.h"
#include "test_record.h"
#include "win32/machine.h"

namespace orvex {
namespace {

constexpr char kUsage[] =
    "usage: Orvex [--place left|right] [--test-record FILE]\n"
    "The two-PC file manager of the bridge cable. It runs as the machine $SUITE_MACHINE names (a\n"
    "machine settings file), binds cable PIPEDEV-1 and opens the Local Machine window; Connect >\n"
    "Remote opens the other PC's. One Orvex runs per machine: a second start brings the first\n"
    "forward and ends.\n"
    "  --place left|right  open the main window in the left or right half of the screen\n"
    "  --test-record FILE  append what the program showed and its link changes to FILE (for tests)\n"
    "  --help              show this text\n";

struct Options {
  std::optional<std::string> testRecord;
  COrvexApp::ScreenPart place = COrvexApp::ScreenPart::Whole;
};

// Options, or an exit code when the program ends here.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  // Arguments are handled left to right and the first one that ends the program wins: "--place up
  // --help" returns 2 without printing the help. An option that lacks its value as the last
  // argument falls through to the unknown-argument branch.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--place" && i + 1 < argc) {
      const std::string value = argv[++i];
      if (value != "left" && value != "right") {
        std::fprintf(stderr, "Orvex: --place takes left or right, not '%s'\n", value.c_str());
        return 2;
      }
      options.place = value == "left" ? COrvexApp::ScreenPart::LeftHalf : COrvexApp::ScreenPart::RightHalf;
    } else if (arg == "--test-record" && i + 1 < argc) {
      options.testRecord = argv[++i];
    } else if (arg.rfind("--test-record=", 0) == 0 && arg.size() > 14) {
      // The prefix is 14 characters long, so "--test-record=a.log" leaves "a.log"; the size test
      // above turns away an empty name.
      options.testRecord = arg.substr(14);
    } else {
      std::fprintf(stderr, "Orvex: unknown argument '%s'\n", arg.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  return std::nullopt;
}

// SIGTERM and SIGINT close the main window from the event loop, so the program ends as it does
// when the user closes it.
std::unique_ptr<QSocketNotifier> CloseOnStopSignals(COrvexApp& app) {
  return formkit::RunOnStopSignals([&app] {
    // Without a main frame there is nothing to close, so the event loop is told to quit directly.
    if (CMainFrame* frame = app.MainFrame())
      frame->close();
    else
      QCoreApplication::quit();
  });
}

}  // namespace

int RunOrvex(int argc, char** argv) {
  Options options;
  if (auto exitCode = ParseOptions(argc, argv, options)) return *exitCode;
  try {
    win32::Machine::processDefault();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Orvex: cannot start: %s\n", error.what());
    return 1;
  }
  if (options.testRecord && !TestRecord::OpenFile(*options.testRecord)) {
    std::fprintf(stderr, "Orvex: cannot write the test record %s\n", options.testRecord->c_str());
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName("Orvex");
  QApplication::setQuitOnLastWindowClosed(false);  // the main frame's close ends the program
  return formkit::RunProgram([&] {
    // Living inside the lambda, the application object is destroyed before QApplication, which its
    // windows need.
    COrvexApp app;
    app.Place = options.place;
    if (!app.InitInstance()) return app.HandedOver() ? 0 : 1;
    // Must stay in a variable until exec returns, since destroying the notifier ends the signal
    // handling. Declared after app, it is also destroyed before the object its handler refers to.
    auto stopSignals = CloseOnStopSignals(app);
    QApplication::exec();
    return app.ExitInstance();
  });
}

}  // namespace orvex
