// ocxreg: which registration program it starts and how, "Cannot Register" when none can start, the
// form that closes at its first paint, and two real runs where the started program records the
// control (or, without the file, nothing).
#include <gtest/gtest.h>

#include <fstream>

#include "Unit1.h"
#include "testing/child_process.h"
#include "testing/machine_settings_file.h"
#include "testing/ui_test.h"
#include "win32/files.h"
#include "win32/shell.h"
#include "win32/system_programs.h"
#include "winsys/registry_store.h"
#include "winsys/server_registration.h"
#include "winsys/utf16.h"

namespace ocxreg {
namespace {

namespace fs = std::filesystem;

// The record of shell calls is not part of the fixture, so it is emptied here before each test
// begins.
class OcxregTest : public suite::UiTest {
 protected:
  OcxregTest() { win32::clearRecordedShellCalls(); }
};

// Building the form is the whole action: its constructor makes the shell call or shows the box.
// Each case therefore prepares the machine and the answers first and reads both records
// afterwards.
TEST_F(OcxregTest, StartsTheSystemFoldersRegistrationProgram) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> markers;  // file in the system folder, program
    const char* started;                                        // nullptr: "Cannot Register"
  };
  // When both files are there regsvr.exe is taken; regsvr32.exe is used when it stands alone. A
  // regsvr.exe whose program cannot start ends like an empty folder.
  const Case cases[] = {
      {"both", {{"regsvr.exe", "regsvr32"}, {"regsvr32.exe", "regsvr32"}}, "C:\\WINDOWS\\SYSTEM\\regsvr.exe"},
      {"regsvr32 only", {{"regsvr32.exe", "regsvr32"}}, "C:\\WINDOWS\\SYSTEM\\regsvr32.exe"},
      {"neither", {}, nullptr},
      {"a program that cannot start", {{"regsvr.exe", "no_such_program"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A machine for each case keeps a program marked in one case out of the next.
    suite::TempMachine machine;
    win32::MachineScope scope(machine.machine());
    ui::DialogScript script;
    // The fixture clears the record once per test, but the count below must hold for each case.
    win32::clearRecordedShellCalls();
    for (const auto& [file, program] : c.markers)
      ASSERT_TRUE(win32::MarkSystemProgram(std::string("C:\\WINDOWS\\SYSTEM\\") + file, program));
    // The box opens inside the constructor, so its answer has to be queued before the form exists.
    if (!c.started) script.answerMessage(IDOK);
    TForm1 form;
    const auto calls = win32::recordedShellCalls();
    if (c.started) {
      // An assertion that stops the test, because the lines below read the first element.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].operation, "open");
      EXPECT_EQ(calls[0].file, c.started);
      // The control goes by its bare name and with no directory, so the folder ocxreg runs in
      // decides which file is meant.
      EXPECT_EQ(calls[0].parameters, "vcf132.ocx");
      EXPECT_EQ(calls[0].directory, "");
      EXPECT_EQ(calls[0].showCommand, SW_SHOW);
      EXPECT_TRUE(script.shown().empty());
    } else {
      EXPECT_TRUE(calls.empty());
      ASSERT_EQ(script.shown().size(), 1u);
      EXPECT_EQ(script.shown()[0].text, "Cannot Register");
      EXPECT_EQ(script.shown()[0].caption, "Cannot Register");
      EXPECT_EQ(script.shown()[0].icon, ui::Icon::Warning);
    }
  }
}

TEST_F(OcxregTest, WithoutASystemFolderItCannotRegister) {
  win32::MachineSettings settings = pc.settings();
  // The settings are a copy of the fixture's machine with only this folder changed, and nothing
  // creates it.
  settings.systemDirectory = "C:\\NO\\SYSTEM";
  win32::Machine noSystem(settings);
  win32::MachineScope scope(noSystem);
  dialogs.answerMessage(IDOK);
  TForm1 form;
  EXPECT_EQ(dialogs.shown().at(0).text, "Cannot Register");
}

TEST_F(OcxregTest, TheFormClosesAtItsFirstPaint) {
  // Without a registration program the constructor would show its box, for which this test queues
  // no answer.
  ASSERT_TRUE(win32::MarkSystemProgram("C:\\WINDOWS\\SYSTEM\\regsvr32.exe", "regsvr32"));
  TForm1 form;
  EXPECT_EQ(form.windowTitle(), "Form1");
  EXPECT_EQ(form.size(), QSize(123, 34));
  form.Show();
  // The form closes while events are handled, so they are pumped until it is hidden.
  EXPECT_TRUE(suite::PumpUntil([&] { return !form.isVisible(); }));
}

// ocxreg and the registration program it starts, as two programs on one machine: the registration
// program runs on after ocxreg has ended and is waited for (with the child's bound) while it holds
// ocxreg's output.
TEST(OcxregProgram, TheStartedProgramRecordsTheControlOfTheFolderOcxregRunsIn) {
  for (const bool withControl : {true, false}) {
    SCOPED_TRACE(withControl ? "with vcf132.ocx" : "without it");
    suite::TempMachine pc("PC-OCX");
    win32::MachineSettings settings = pc.settings();
    // With recording off the shell call really starts the program, whose output is checked below.
    settings.recordShellCalls = false;
    const fs::path settingsFile = pc.folder() / "machine.ini";
    // The child is a process of its own and learns of this machine only through the settings file.
    suite::WriteMachineSettings(settings, settingsFile);
    {
      win32::MachineScope scope(pc.machine());
      ASSERT_TRUE(winsys::ListRegistrationProgram("regsvr32.exe"));
    }
    fs::create_directories(pc.driveC() / "Inst");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child starts.
    if (withControl) std::ofstream(pc.driveC() / "Inst" / "vcf132.ocx") << "control";

    suite::ChildOptions options;
    options.machineSettings = settingsFile;
    options.workingDirectory = pc.driveC() / "Inst";
    const suite::ChildResult result = suite::RunChild("ocxreg", options);
    // The exit code is 0 in both rounds: ocxreg does not report whether the control was
    // registered, so the started program's messages are read for that.
    EXPECT_EQ(result.exitCode, 0) << result.err;

    const fs::path registryFile = pc.folder() / "data" / "registry.txt";
    if (withControl) {
      EXPECT_NE(result.out.find("regsvr32: registered C:\\Inst\\vcf132.ocx"), std::string::npos) << result.out;
      auto registry = winsys::RegistryStore::Open(registryFile);
      const auto value = registry->value(winsys::kSpreadsheetServerKey, "");
      ASSERT_TRUE(value);
      EXPECT_EQ(winsys::Utf16ToUtf8(value->asString().value_or(u"")), "C:\\Inst\\vcf132.ocx");
    } else {
      EXPECT_NE(result.err.find("regsvr32: C:\\Inst\\vcf132.ocx: no such file"), std::string::npos) << result.err;
      // A missing registry file and a file without the key both pass; the file is opened only when
      // it exists.
      EXPECT_FALSE(fs::exists(registryFile) && winsys::RegistryStore::Open(registryFile)->keyExists(winsys::kSpreadsheetServerKey));
    }
  }
}

}  // namespace
}  // namespace ocxreg
