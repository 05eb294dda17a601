// setupcall: calls the exports of nicsetup on a Windows installation kept as a folder, standing in
// for the outside setup and uninstall programs, and shows what each call changed.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "export_table.h"
#include "nicsetup/nicsetup.h"
#include "system_image.h"
#include "ui/dialog_script.h"
#include "win32/machine.h"
#include "winsys/setupapi.h"

namespace {

namespace fs = std::filesystem;
using namespace setupcall;

void PrintHelp() {
  std::cout << "Usage: setupcall --system DIR [--answer DIALOG=VALUE]... EXPORT [ARGUMENTS]\n"
               "       setupcall --system DIR init | plug [PORT] | unplug [PORT] | show\n"
               "Calls an export of the setup library nicsetup on the Windows installation kept in DIR (its\n"
               "machine.ini, drive C: in DIR/C, the registry in DIR/data) and prints the result and what\n"
               "changed: registry values, files, present devices, restart requests, started programs\n"
               "and dialogs shown. A sample driver package for the cable (nvkusb.inf with the co-installer\n"
               "nvcoinst.dll, the router's norvrout.inf, the adapter's netbulk.inf) is in\n"
               "tools/setupcall/package of the source tree.\n\n"
               "Commands:\n"
               "  init           make a fresh installation in DIR: two physical adapters, TCP/IP, setupres.dll\n"
               "  plug [PORT]    plug the cable into USB port PORT (1 by default)\n"
               "  unplug [PORT]  unplug it\n"
               "  show           print everything that is watched\n\n"
               "Answers, in the order the dialogs come (a dialog without an answer is cancelled):\n"
               "  NETSELECT_DIALOG=INDEX|cancel       RESTART_DIALOG=checked|unchecked|cancel\n"
               "  MESSAGE=ok                          OEM=FOLDER|cancel  (the driver folder the user picks)\n\n"
               "Exports:\n";
  // The list comes from the table itself, so a new entry appears in the help by itself; the blank
  // is left out for exports without arguments.
  for (const auto& entry : Exports()) std::cout << "  " << entry.name << (*entry.arguments ? " " : "") << entry.arguments << "\n";
}

// Returns the exit code 2, so that callers can write "return Fail(...)" in main.
int Fail(const std::string& message) {
  std::cerr << "setupcall: " << message << "\n";
  return 2;
}

// One --answer option, split at its first equals sign.
struct Answer {
  std::string dialog;
  std::string value;
};

// A message for an answer the dialogs do not take; empty when every answer is fine.
std::string CheckAnswers(const std::vector<Answer>& answers) {
  for (const auto& answer : answers) {
    const std::string& value = answer.value;
    // A folder can be any text, and for MESSAGE the value is not looked at: Script answers with
    // IDOK whatever it says.
    if (answer.dialog == "OEM" || answer.dialog == "MESSAGE") continue;
    if (answer.dialog == "NETSELECT_DIALOG") {
      // Digits only, so "-1" and "1a" are refused. Whether the list has such an entry is not known
      // before the dialog opens.
      if (value != "cancel" && (value.empty() || value.find_first_not_of("0123456789") != std::string::npos))
        return "answer NETSELECT_DIALOG=" + value + " is not an index or cancel";
    } else if (answer.dialog == "RESTART_DIALOG") {
      if (value != "cancel" && value != "checked" && value != "unchecked")
        return "answer RESTART_DIALOG=" + value + " is not checked, unchecked or cancel";
    } else {
      return "no dialog is called " + answer.dialog;
    }
  }
  return {};
}

// Turns the (checked) answers into the dialog script and the folder prompt.
void Script(const std::vector<Answer>& answers, ui::DialogScript& script) {
  // Answers are handed over in command-line order, which is the order the help asks for.
  for (const auto& answer : answers) {
    if (answer.dialog == "OEM") {
      script.answerFolder(answer.value == "cancel" ? std::nullopt : std::optional<std::string>(answer.value));
    } else if (answer.dialog == "MESSAGE") {
      script.answerMessage(IDOK);
    } else {
      // The lambda runs later, when a dialog opens, so it holds copies instead of references into
      // this loop.
      const std::string value = answer.value;
      const bool adapters = answer.dialog == "NETSELECT_DIALOG";
      script.answerModal([value, adapters](QWidget& form) {
        if (value == "cancel") return IDCANCEL;
        // Controls are found by object name, here the control's number as text. The results are
        // used without a check, so a form shown for this answer must contain them.
        if (adapters) form.findChild<QComboBox*>("1002")->setCurrentIndex(std::atoi(value.c_str()));
        else form.findChild<QCheckBox*>("105")->setChecked(value == "checked");
        // The selection has to be made before the click, because the form's own handlers may read
        // it then.
        form.findChild<QPushButton*>("1")->click();
        return IDOK;
      });
    }
  }
}

// The sets serve for lookup, while the vectors keep the printed lines in snapshot order. A changed
// value has no line of its own kind: it shows as the old line with "-" and the new one with "+".
void PrintChanges(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  const std::set<std::string> was(before.begin(), before.end()), is(after.begin(), after.end());
  for (const auto& line : before)
    if (!is.count(line)) std::cout << "- " << line << "\n";
  for (const auto& line : after)
    if (!was.count(line)) std::cout << "+ " << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // Looked for among all the words first, so help is printed even when the rest of the command
  // line is wrong.
  if (std::find(words.begin(), words.end(), "--help") != words.end()) {
    PrintHelp();
    return 0;
  }
  fs::path system;
  std::vector<Answer> answers;
  std::size_t at = 0;
  // Options come before the command; the first word without "--" ends the loop. Each option takes
  // its value with ++at, and the loop's own step moves past it. Words after the command go to it
  // unchanged, even if they start with "--".
  for (; at < words.size() && words[at].rfind("--", 0) == 0; ++at) {
    if (at + 1 >= words.size()) return Fail(words[at] + " needs a value");
    if (words[at] == "--system") {
      system = words[++at];
    } else if (words[at] == "--answer") {
      const std::string answer = words[++at];
      // The first equals sign separates, so a value may contain more: OEM=C:\a=b gives the folder
      // C:\a=b.
      const auto equals = answer.find('=');
      if (equals == std::string::npos) return Fail("an answer is DIALOG=VALUE, not \"" + answer + "\"");
      answers.push_back({answer.substr(0, equals), answer.substr(equals + 1)});
    } else {
      return Fail("unknown option " + words[at] + " (see --help)");
    }
  }
  if (system.empty()) return Fail("--system DIR is needed (see --help)");
  if (at >= words.size()) return Fail("no export or command given (see --help)");
  const std::string command = words[at];
  const std::vector<std::string> arguments(words.begin() + static_cast<long>(at) + 1, words.end());
  const bool builtIn = command == "init" || command == "plug" || command == "unplug" || command == "show";
  // From here on a null entry means a built-in command.
  const ExportEntry* entry = builtIn ? nullptr : FindExport(command);
  if (!builtIn && !entry) return Fail("unknown export or command \"" + command + "\" (see --help)");
  // The table's lambdas index their words without checking, so a call with too few must be stopped
  // here.
  if (entry && arguments.size() != entry->count)
    return Fail(command + " takes " + std::to_string(entry->count) + " argument(s): " + entry->arguments);
  // Done before the system is loaded or changed, so a mistyped answer leaves the folder as it was.
  if (const std::string wrong = CheckAnswers(answers); !wrong.empty()) return Fail(wrong);
  if (command != "init" && !fs::exists(SettingsFile(system)))
    return Fail("no system in " + system.string() + " (make one with: setupcall --system DIR init)");

  try {
    // init has to write the settings before the next statement loads them. The machine must be the
    // process default before the library and the snapshots below use it.
    if (command == "init") WriteFreshSettings(system);
    win32::Machine::setProcessDefault(
        std::make_shared<win32::Machine>(win32::Machine::loadSettings(SettingsFile(system))));
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
  // The final 0 keeps a value that is already set, so a user can choose a platform with visible
  // windows. It must come before QApplication, which reads the variable.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  std::vector<std::string> unanswered;
  // Messages are collected and printed at the end, after the changes.
  ui::SetDialogFailureHandler([&](const std::string& message) { unanswered.push_back(message); });
  ui::DialogScript script;
  Script(answers, script);
  LibMain(nullptr, 1, nullptr);  // the library's entry, as loading it runs it

  try {
    // Taken after LibMain, so whatever the library's entry does is not reported as a change made
    // by the command.
    const auto before = Snapshot(system);
    if (command == "show") {
      for (const auto& line : before) std::cout << line << "\n";
      return 0;
    }
    // Without a word the port is 1; atoi turns a word without digits into 0. Exports do not use
    // this number.
    const int port = arguments.empty() ? 1 : std::atoi(arguments[0].c_str());
    if (command == "init") FillFreshSystem();
    else if (command == "plug") PlugCable(port);
    else if (command == "unplug") UnplugCable(port);
    else {
      std::string call = command + "(";
      // Quotes each word and separates them with commas, as in HrIsBoundTo("a", "b") = 0.
      for (std::size_t i = 0; i < arguments.size(); ++i) call += (i ? ", " : "") + ("\"" + arguments[i] + "\"");
      std::cout << call << ") = " << entry->call(arguments) << "\n";
    }
    PrintChanges(before, Snapshot(system));
  } catch (const std::exception& failure) {
    return Fail(failure.what());
  }
  for (const auto& dialog : script.shown()) std::cout << "dialog " << dialog.describe() << "\n";
  for (const auto& message : unanswered) std::cout << "dialog cancelled: " << message << "\n";
  // The exit code tells that the call was made, not what it returned; the export's result is in
  // the printed line.
  return 0;
}
