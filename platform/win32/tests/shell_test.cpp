// ShellExecuteA: recorded on test machines; otherwise the opener gets the host path as one argument.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/eventually.h"
#include "testing/machine_settings_file.h"
#include "testing/temp_machine.h"
#include "win32/system_programs.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

// Checks what ShellExecuteA does with a request: record it, hand a document to a host opener,
// start a suite program through a marker file, or refuse it. The Shell fixture uses a machine that
// records; the tests that really start something copy a temporary machine's settings and turn
// recording off. Recorded calls are kept outside the fixture, so its constructor clears them
// before each test. A started program runs on its own and answers through a file, which the test
// waits for and then reads.
class Shell : public ::testing::Test {
 protected:
  Shell() {
    win32::clearRecordedShellCalls();
    std::ofstream(temp.driveC() / "report.pdf") << "pdf";
  }
  // Has to stay above `scope`: members are built in this order and destroyed in reverse, so the
  // scope ends before the machine it refers to.
  suite::TempMachine temp{"SHELLPC"};
  win32::MachineScope scope{temp.machine()};
};

// ShellExecuteA returns a status in the guise of a handle: above 32 means success, and a lower
// value is an error number.
std::intptr_t code(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result); }

TEST_F(Shell, CallsOnARecordingMachineAreRecordedNotRun) {
  EXPECT_GT(code(ShellExecuteA(nullptr, "print", "C:\\report.pdf", nullptr, "C:\\WINDOWS", SW_HIDE)), 32);
  // The file is found although case and slash differ from the stored name, and the record keeps
  // the caller's spelling, "c:/REPORT.pdf".
  EXPECT_GT(code(ShellExecuteA(nullptr, "open", "c:/REPORT.pdf", "vcf132.ocx", nullptr, SW_SHOW)), 32);
  EXPECT_GT(code(ShellExecuteA(nullptr, nullptr, "C:\\report.pdf", nullptr, nullptr, SW_SHOWNORMAL)), 32);
  const auto calls = win32::recordedShellCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].machine, "SHELLPC");
  EXPECT_EQ(calls[0].operation, "print");
  EXPECT_EQ(calls[0].file, "C:\\report.pdf");
  EXPECT_EQ(calls[0].directory, "C:\\WINDOWS");
  EXPECT_EQ(calls[1].operation, "open");
  EXPECT_EQ(calls[1].file, "c:/REPORT.pdf");
  EXPECT_EQ(calls[1].parameters, "vcf132.ocx");
  EXPECT_EQ(calls[2].operation, "open") << "no verb means open";
}

TEST_F(Shell, FailuresReturnShellErrorNumbersAndRecordNothing) {
  struct Case {
    LPCSTR operation, file;
    std::intptr_t expected;
  };
  // 2 means file not found, also for a null file; 3 means path not found, here a drive the machine
  // lacks; 31 means that nothing is registered for the verb on this file.
  const Case cases[] = {
      {"open", "C:\\missing.pdf", 2},
      {"open", nullptr, 2},
      {"open", "Q:\\report.pdf", 3},
      {"explore", "C:\\report.pdf", 31},
  };
  for (const auto& c : cases)
    EXPECT_EQ(code(ShellExecuteA(nullptr, c.operation, c.file, nullptr, nullptr, SW_SHOW)), c.expected)
        << (c.file ? c.file : "null");
  EXPECT_TRUE(win32::recordedShellCalls().empty());
}

// On a machine that does not record, the opener found on PATH gets the document's host path as its
// only argument, however the name looks.
TEST(ShellOpener, OpenerGetsTheHostPathAsOneArgument) {
  suite::TempMachine temp;
  // The copied settings keep the temporary machine's folders, so `live` sees the same C: drive and
  // differs in recording alone.
  win32::MachineSettings settings = temp.machine().settings();
  settings.recordShellCalls = false;
  win32::Machine live(settings);
  win32::MachineScope scope(live);

  const fs::path bin = temp.driveC() / "bin";
  const fs::path log = temp.driveC() / "argv.txt";
  fs::create_directories(bin);
  for (const char* opener : {"xdg-open", "lp"}) {
    // The stub writes its own path and then each argument on a line of its own. It writes to a
    // .tmp file and renames that at the end, so once the log exists it is complete and the test
    // cannot read half of it.
    std::ofstream(bin / opener) << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.string()
                                << ".tmp' && mv '" << log.string() << ".tmp' '" << log.string() << "'\n";
    fs::permissions(bin / opener, fs::perms::owner_all);
  }
  // If a shell ever parsed this name, $(touch x) would create a file called x. The check near the
  // end looks for it in the current folder.
  const std::string oddName = "a;b $(touch x) `y`.txt";
  std::ofstream(temp.driveC() / oddName) << "text";
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  // The stubs come first, so they win over installed openers. The old entries stay because the
  // scripts themselves need mv.
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

  for (const char* verb : {"open", "print"}) {
    // The log of the previous verb would otherwise end the wait at once and be read as this verb's
    // answer.
    fs::remove(log);
    EXPECT_GT(code(ShellExecuteA(nullptr, verb, ("C:\\" + oddName).c_str(), "ignored", nullptr, SW_SHOW)), 32);
    // The opener runs by itself; wait a bounded while for its report.
    EXPECT_TRUE(suite::Eventually([&] { return fs::exists(log); })) << verb;
    std::ifstream in(log);
    std::string program, argument, extra;
    std::getline(in, program);
    std::getline(in, argument);
    // The first line is the script's $0, which tells which opener ran: xdg-open for open, lp for
    // print.
    EXPECT_EQ(fs::path(program).filename(), verb == std::string("open") ? "xdg-open" : "lp");
    EXPECT_EQ(argument, (temp.driveC() / oddName).string()) << verb;
    // "ignored" was passed as parameters, and a third line would mean that it reached the opener.
    EXPECT_FALSE(std::getline(in, extra)) << verb << ": one argument only";
  }
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
  EXPECT_TRUE(win32::recordedShellCalls().empty());
}

// A marker of the system folder starts the suite program it names, found beside this test: the
// parameters as argv words, the given folder or else the caller's current folder as its working
// folder, and the caller's machine settings.
TEST(SystemPrograms, OpenOnAMarkerStartsItsProgramOnTheSameMachine) {
  suite::TempMachine temp("PC-STARTER");
  win32::MachineSettings settings = temp.machine().settings();
  settings.recordShellCalls = false;
  const fs::path settingsFile = temp.folder() / "machine.ini";
  suite::WriteMachineSettings(settings, settingsFile);
  // The machine is loaded from a file on disk. The program started below is a separate process and
  // must still report this machine's name.
  win32::Machine live(win32::Machine::loadSettings(settingsFile));
  win32::MachineScope scope(live);
  ASSERT_TRUE(win32::MarkSystemProgram("C:\\WINDOWS\\SYSTEM\\probe.exe", "testing_child_probe"));
  fs::create_directories(temp.driveC() / "Given");
  fs::create_directories(temp.driveC() / "Work");
  // The second case passes no directory and expects this folder.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Work"));

  struct Case {
    const char* directory;
    fs::path workingFolder;
    std::string current;
  };
  const Case cases[] = {{"C:\\Given", temp.driveC() / "Given", "C:\\Given"},
                        {nullptr, temp.driveC() / "Work", "C:\\Work"}};
  for (const Case& c : cases) {
    const fs::path report = temp.folder() / "report.txt";
    // Both cases use the same report path, so an old report would end the wait too early.
    fs::remove(report);
    // The probe is told where to write its report. The quoted pair must reach it as one argument,
    // so the expected text has the single line "arg two words".
    const std::string parameters = "report " + report.string() + " vcf132.ocx \"two words\"";
    EXPECT_GT(code(ShellExecuteA(nullptr, "open", "c:\\windows\\system\\PROBE.EXE", parameters.c_str(), c.directory,
                                 SW_SHOW)),
              32);
    // The program runs by itself; wait a bounded while for its report.
    for (int i = 0; i < 1000 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    // The system gives a process its working folder with links resolved, so the expected host path
    // is made canonical as well. The "current" line is the same folder as a Windows path.
    EXPECT_EQ(text.str(), "machine PC-STARTER\ncwd " + fs::canonical(c.workingFolder).string() + "\ncurrent " + c.current +
                              "\narg vcf132.ocx\narg two words\n");
  }
}

TEST_F(Shell, OnlyAnOpenedMarkerOfTheSystemFolderIsAProgram) {
  ASSERT_TRUE(win32::MarkSystemProgram("C:\\WINDOWS\\SYSTEM\\regsvr32.exe", "testing_child_probe"));
  // Marking does not check that the program exists. That shows only when the marker is opened,
  // with error 2.
  ASSERT_TRUE(win32::MarkSystemProgram("C:\\WINDOWS\\SYSTEM\\gone.exe", "no_such_program"));
  ASSERT_TRUE(win32::MarkSystemProgram("C:\\elsewhere.exe", "testing_child_probe"));
  // An ordinary file in the system folder, which must be treated as a document and not as a
  // marker.
  std::ofstream(temp.hostPath("C:\\WINDOWS\\SYSTEM\\MFC42D.DLL")) << "MZ not a marker";
  // A program name with path parts is refused, so a marker cannot point to another folder.
  EXPECT_FALSE(win32::MarkSystemProgram("C:\\WINDOWS\\SYSTEM\\bad.exe", "../bin/sh"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

  struct Case {
    const char* operation;
    const char* file;
    const char* directory;
    std::intptr_t expected;  // above 32: recorded
  };
  // The second case has a good marker but a working folder that does not exist, which gives 3. The
  // codes 2 and 5 are for a program not found and for access denied.
  const Case cases[] = {
      {"open", "C:\\WINDOWS\\SYSTEM\\regsvr32.exe", nullptr, 33},
      {"open", "C:\\WINDOWS\\SYSTEM\\regsvr32.exe", "C:\\no such folder", 3},
      {"open", "C:\\WINDOWS\\SYSTEM\\gone.exe", nullptr, 2},
      {"print", "C:\\WINDOWS\\SYSTEM\\gone.exe", nullptr, 5},  // not started, and never handed on: it would run
      {"open", "C:\\elsewhere.exe", nullptr, 5},                     // a marker outside the system folder, likewise
      {"open", "C:\\WINDOWS\\SYSTEM\\MFC42D.DLL", nullptr, 33},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the count below is that of a single call: 1 for an expected 33, 0
    // for 2, 3 or 5.
    win32::clearRecordedShellCalls();
    EXPECT_EQ(code(ShellExecuteA(nullptr, c.operation, c.file, "vcf132.ocx", c.directory, SW_SHOW)), c.expected) << c.file;
    EXPECT_EQ(win32::recordedShellCalls().size(), c.expected > 32 ? 1u : 0u) << c.file;
  }
  // The one record left is from the last case, since the list was cleared before it.
  EXPECT_EQ(win32::recordedShellCalls().at(0).showCommand, SW_SHOW);
  EXPECT_EQ(win32::MarkedProgram(temp.hostPath("C:\\WINDOWS\\SYSTEM\\regsvr32.exe")), "testing_child_probe");
  EXPECT_EQ(win32::MarkedProgram(temp.hostPath("C:\\WINDOWS\\SYSTEM\\MFC42D.DLL")), std::nullopt);
  // Asking about a folder gives no program, just as for a file that is not a marker.
  EXPECT_EQ(win32::MarkedProgram(temp.hostPath("C:\\WINDOWS\\SYSTEM")), std::nullopt);
}

TEST(SystemPrograms, ParametersSplitIntoWordsWithoutAShell) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(win32::SplitParameters("vcf132.ocx"), Words{"vcf132.ocx"});
  // Runs of spaces count as one separator and leave no empty words. Quotes keep the space in "My
  // Files" and are themselves dropped.
  EXPECT_EQ(win32::SplitParameters("  /s \"C:\\My Files\\a.ocx\"  x"), (Words{"/s", "C:\\My Files\\a.ocx", "x"}));
  // Shell signs are plain text, so the split falls at the spaces alone. The pair of quotes at the
  // end still makes a word, an empty one, whereas an empty string makes none.
  EXPECT_EQ(win32::SplitParameters("$(rm -rf x);`y` \"\""), (Words{"$(rm", "-rf", "x);`y`", ""}));
  EXPECT_EQ(win32::SplitParameters(""), Words{});
}

}  // namespace

namespace {

// Whatever the verb, a file that would run instead of opening is refused and nothing is recorded;
// documents still open.
TEST_F(Shell, FilesThatWouldRunAreRefused) {
  for (const char* name : {"x.sh", "y.EXE", "z.Desktop", "w.ps1", "script.txt"}) std::ofstream(temp.driveC() / name) << "run";
  // The extension is harmless here; the execute permission alone must be enough for a refusal.
  fs::permissions(temp.driveC() / "script.txt", fs::perms::owner_exec, fs::perm_options::add);
  for (const char* file : {"C:\\x.sh", "C:\\y.EXE", "C:\\z.Desktop", "C:\\w.ps1", "C:\\script.txt"})
    for (const char* verb : {"open", "print", "explore"})
      EXPECT_LE(code(ShellExecuteA(nullptr, verb, file, nullptr, nullptr, SW_SHOW)), 32) << verb << " " << file;
  EXPECT_TRUE(win32::recordedShellCalls().empty());
  // Shows that the refusals above come from the files and not from a machine that refuses
  // everything.
  EXPECT_GT(code(ShellExecuteA(nullptr, "open", "C:\\report.pdf", nullptr, nullptr, SW_SHOW)), 32);
  EXPECT_EQ(win32::recordedShellCalls().size(), 1u);
  // The list outlives the fixture, and OpenerGetsTheHostPathAsOneArgument expects it to be empty
  // without clearing it first.
  win32::clearRecordedShellCalls();
}

TEST(RunnableFileType, DenyListIgnoresCase) {
  for (const char* type : {"exe", "CMD", "scr", "vbs", "js", "msi", "lnk", "reg", "jar", "sh", "AppImage", "run"})
    EXPECT_TRUE(win32::IsRunnableFileType(type)) << type;
  // The whole type has to match: "exe2" only begins like a listed one, and "s" is only the start
  // of several. An empty type, from a name without an extension, is not on the list.
  for (const char* type : {"txt", "pdf", "", "exe2", "s"}) EXPECT_FALSE(win32::IsRunnableFileType(type)) << type;
}

}  // namespace
