// The copying dialog: the list reaches its folders, shared files already in the system folder stay,
// "uvopath.doc" names the install folder, and "Installation Complete." comes only when all of it
// is in place; each failure is listed and the rest still arrives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formkit/file_routines.h"
#include "install_record.h"
#include "progress1.h"
#include "setup_fixture.h"
#include "setup_messages.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace audiometer_setup {
namespace {

// One run of the copying dialog on the calling thread's machine: Setup pressed, the closing box
// answered; what was shown is in `script`.
struct CopyRun {
  // Makes the folders that the wizard's earlier dialogs would have made and sets the members the
  // copying dialog works from. The group folder is the one under C:\WINDOWS, so a test with
  // another Windows folder makes its own.
  explicit CopyRun(const std::string& installFolder = kDefaultInstall) {
    EXPECT_TRUE(formkit::ForceDirectories(installFolder));
    EXPECT_TRUE(formkit::ForceDirectories(kDefaultGroupFolder));
    dialog.m_strInstallDir = installFolder;
    dialog.m_strGroup = "Uvo Program";
    // The callback keeps this object's address, so a CopyRun has to stay where it was built.
    dialog.statusShown = [this](const std::string& status) { statuses.push_back(status); };
  }

  // DoModal returns only after the dialog has closed, so both answers are queued before it: the
  // first acts inside the dialog, the second closes the box at the end.
  void PressSetup() {
    script.answerModal([this](QWidget&) {
      dialog.SendCommand(CCopyFilesDlg::IDC_SETUP);
      return 0;
    });
    script.answerMessage(IDOK);
    dialog.DoModal();
    EXPECT_FALSE(dialog.m_bOpen);
    // No answer may be left over, which shows that the dialog and the closing box both appeared.
    EXPECT_EQ(script.pending(), 0u);
  }

  // The text of the box that ended the run.
  std::string LastMessage() const { return script.shown().empty() ? "" : script.shown().back().text; }

  // Declared before the dialog, so it is built first and outlives it.
  ui::DialogScript script;
  CCopyFilesDlg dialog;
  std::vector<std::string> statuses;
};

class CopyFilesTest : public SetupTest {
 protected:
  std::string Installed(const std::string& file) const { return Read(std::string(kDefaultInstall) + "\\" + file); }
};

// The install record's expected bytes: one byte with the folder's length, then the folder itself
// with no terminator. One byte can hold a length of 255 at most.
std::string Record(const std::string& folder) { return std::string(1, static_cast<char>(folder.size())) + folder; }

TEST_F(CopyFilesTest, TheListReachesItsFoldersFromTheDistributionUnderTheWorkingFolder) {
  // The second round works from a drive's root, whose path already ends in a backslash.
  for (const char* working : {"C:\\dist", "C:\\"}) {
    SCOPED_TRACE(working);
    LayDistribution(working);
    CopyRun run;
    // Old files are planted after CopyRun has made the install folder, as Write makes no folders.
    // The program and the record must be replaced, the DLL in the system folder kept.
    Write(std::string(kDefaultInstall) + "\\Kestra.exe", "an older program");
    Write("C:\\WINDOWS\\SYSTEM\\MFC42D.DLL", "the machine's own copy");
    // At 39 bytes this is longer than the 35 of the new record, so a file that was not cut short
    // would show a leftover tail.
    Write("C:\\WINDOWS\\uvopath.doc", "an older and much longer install record");
    run.PressSetup();

    EXPECT_EQ(run.LastMessage(), kComplete);
    for (const CopyListEntry& entry : kCopyList) {
      if (entry.to == Destination::InstallFolder) {
        EXPECT_EQ(Installed(entry.file), Content(entry.file)) << entry.file;
      }
    }
    // The start menu's file is the program under another name, so its content is that of
    // Kestra.exe.
    EXPECT_EQ(Read(std::string(kDefaultGroupFolder) + "\\uvo.exe"), Content("Kestra.exe"));
    EXPECT_EQ(Read("C:\\WINDOWS\\SYSTEM\\MFC42D.DLL"), "the machine's own copy");
    for (const char* shared : {"MFCO42D.DLL", "MSVCRTD.DLL", "FTD2XX.DLL"})
      EXPECT_EQ(Read(std::string("C:\\WINDOWS\\SYSTEM\\") + shared), Content(shared));
    // Hexadecimal 22 is 34, the number of characters in the default install folder.
    EXPECT_EQ(Read("C:\\WINDOWS\\uvopath.doc"), "\x22" + std::string(kDefaultInstall));

    ASSERT_EQ(run.statuses.size(), 20u);
    EXPECT_EQ(run.statuses.front(), "copying \\Kestra.exe to C:\\Windows\\Desktop\\Kestra Mk1 Tymp\\Kestra.exe");
    // A shared file that stays is announced like the others: this DLL kept its old content above.
    EXPECT_EQ(run.statuses[15], "copying \\MFC42D.DLL to windows\\stystem");
    EXPECT_EQ(run.statuses.back(), "copying \\uvopath.doc to windows\\");
    EXPECT_EQ(run.dialog.m_progress->GetPos(), 401);
    EXPECT_EQ(run.dialog.GetDlgItemText(CCopyFilesDlg::IDC_STATUS), run.statuses.back());
    EXPECT_FALSE(run.dialog.GetDlgItem(CCopyFilesDlg::IDC_SETUP)->isEnabled());
  }
}

TEST_F(CopyFilesTest, EachFailureIsListedAndTheRestArrives) {
  const std::string install = kDefaultInstall;
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string listed;  // a part of the failure box's text
  };
  // Each case spoils one thing and names the line the box must then hold. The last is a
  // consequence: without Kestra.exe in res none reaches the install folder, and uvo.exe is copied
  // from there.
  const Case cases[] = {
      {"missing source", [] { DeleteFileA("C:\\dist\\res\\ODBC32.DLL"); },
       "ODBC32.DLL: C:\\dist\\res/ODBC32.DLL was not found"},
      {"folder as source",
       [] {
         DeleteFileA("C:\\dist\\res\\rtl60.bpl");
         // A folder takes the file's name, so the source exists but cannot be copied as a file.
         CreateDirectoryA("C:\\dist\\res\\rtl60.bpl", nullptr);
       },
       "rtl60.bpl: C:\\dist\\res/rtl60.bpl is a folder"},
      {"read-only target",
       [&] {
         // Written first, because the attribute would also keep this helper from writing.
         Write(install + "\\oc30.dll", "old");
         SetFileAttributesA((install + "\\oc30.dll").c_str(), FILE_ATTRIBUTE_READONLY);
       },
       "oc30.dll: " + install + "/oc30.dll could not be written (access denied)"},
      {"record that cannot be written", [] { CreateDirectoryA("C:\\WINDOWS\\uvopath.doc", nullptr); },
       "uvopath.doc: C:\\WINDOWS/uvopath.doc could not be created"},
      {"no program for the start menu", [] { DeleteFileA("C:\\dist\\res\\Kestra.exe"); },
       "uvo.exe: " + install + "/Kestra.exe was not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    suite::TempMachine machine;
    win32::MachineScope scope(machine.machine());
    LayDistribution("C:\\dist");
    CopyRun run;
    // Spoiling comes last: laying the distribution would restore a deleted source, and the
    // read-only target needs the folder that CopyRun makes.
    c.spoil();
    run.PressSetup();
    const std::string text = run.LastMessage();
    EXPECT_NE(text.find(c.listed), std::string::npos) << text;
    EXPECT_EQ(text.find(kComplete), std::string::npos);
    EXPECT_EQ(run.script.shown().back().icon, ui::Icon::Warning);
    // No case touches this file or the DLL below, so they show that copying went on into both the
    // install folder and the system folder.
    EXPECT_EQ(Installed("vcf132.ocx"), Content("vcf132.ocx")) << "the rest arrives";
    EXPECT_EQ(Read("C:\\WINDOWS\\SYSTEM\\FTD2XX.DLL"), Content("FTD2XX.DLL"));
  }
}

TEST_F(CopyFilesTest, AWindowsFolderLongerThanAHundredCharactersWorks) {
  // 3 + 60 + 1 + 50 makes 114 characters.
  const std::string windows = "C:\\" + std::string(60, 'w') + "\\" + std::string(50, 'x');
  win32::MachineSettings settings = pc.machine().settings();
  settings.windowsDirectory = windows;
  settings.systemDirectory = windows + "\\SYSTEM";
  win32::Machine longWindows(settings);
  win32::MachineScope scope(longWindows);
  LayDistribution("C:\\dist");
  ASSERT_TRUE(formkit::ForceDirectories(settings.systemDirectory));
  // The start menu lies below the Windows folder, so this machine needs a group folder of its own.
  ASSERT_TRUE(formkit::ForceDirectories(windows + "\\Start Menu\\Programs\\Uvo Program"));
  CopyRun run;
  run.dialog.m_strGroup = "Uvo Program";
  run.PressSetup();
  EXPECT_EQ(run.LastMessage(), kComplete);
  EXPECT_EQ(Read(windows + "\\uvopath.doc"), Record(kDefaultInstall));
  EXPECT_EQ(Read(windows + "\\Start Menu\\Programs\\Uvo Program\\uvo.exe"), Content("Kestra.exe"));
  // This system folder starts empty, so the DLL is copied here, not kept.
  EXPECT_EQ(Read(windows + "\\SYSTEM\\MFC42D.DLL"), Content("MFC42D.DLL"));
}

TEST_F(CopyFilesTest, WithoutAWorkingFolderNothingIsCopied) {
  // The distribution is in place, but with no current folder there is no path to its res folder.
  // The run must end before the first file.
  pc.machine().setCurrentDirectory("");  // started outside every drive
  CopyRun run;
  run.PressSetup();
  EXPECT_EQ(run.LastMessage(), kCannotCopy);
  EXPECT_EQ(run.script.shown().back().caption, kProgramName);
  EXPECT_FALSE(Exists(std::string(kDefaultInstall) + "\\Kestra.exe"));
  EXPECT_FALSE(Exists("C:\\WINDOWS\\uvopath.doc"));
  EXPECT_FALSE(Exists("C:\\WINDOWS\\SYSTEM\\MFC42D.DLL"));
}

// Queues its own answers, since PressSetup would start the copying.
TEST_F(CopyFilesTest, CancelCopiesNothing) {
  CopyRun run;
  run.script.answerModal([&run](QWidget&) {
    run.dialog.SendCommand(IDCANCEL);
    return 0;
  });
  run.script.answerMessage(IDOK);
  EXPECT_EQ(run.dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(run.LastMessage(), kCanceled);
  EXPECT_FALSE(run.dialog.m_bOpen);
  EXPECT_FALSE(Exists(std::string(kDefaultInstall) + "\\Kestra.exe"));
  EXPECT_FALSE(Exists("C:\\WINDOWS\\uvopath.doc"));
}

}  // namespace
}  // namespace audiometer_setup
