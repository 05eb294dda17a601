// The two "KVRMX.ini" files: what LoadSettings makes of hand-edited text, and what SaveSettings
// writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvex_app.h"
#include "orvex_folders.h"
#include "testing/temp_machine.h"
#include "testing/ui_test.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Works on the app object alone, with no window or cable, against files on a temporary machine.
// Windows paths are mapped to host paths so that the tests can write and read the bytes directly.
class SettingsTest : public suite::MachineTest {
 protected:
  SettingsTest() { suite::TestApplication(); }

  fs::path WindowsFile() { return pc.hostPath(WindowsFolder() + "\\KVRMX.ini"); }
  fs::path ProgramFile() { return pc.hostPath(ProgramFolder() + "\\KVRMX.ini"); }
  // Binary mode keeps line ends and stray bytes exactly as the test gives them.
  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // A missing file reads as an empty string.
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  COrvexApp app;
};

TEST_F(SettingsTest, WithoutFilesEveryEntryIsListedAndSuspendsAreRefused) {
  app.LoadSettings();
  EXPECT_EQ(app.SystemSuspend, 0);
  EXPECT_EQ(app.ReadOnly + app.Hidden + app.Archive + app.System, 4);
  EXPECT_EQ(app.Title, "Orvex");
  EXPECT_EQ(app.Version, "None");
}

TEST_F(SettingsTest, HandEditedValuesGiveTheKeysDefaultUnlessClean) {
  struct Case {
    std::string line;  // in the Windows folder's file
    LONG suspend, hidden;
  };
  // Section and key names match in either case. A word, a hex number, an empty value, 5000 digits
  // or a stray byte each give that key's default, which is 0 for SystemSuspend and 1 for Hidden,
  // while the key on the next line is still read.
  const Case cases[] = {
      {"[Application]\nSystemSuspend=1\nHidden=0\n", 1, 0},
      {"[application]\nsystemsuspend=1\nHIDDEN=0\n", 1, 0},
      {"[Application]\nSystemSuspend=yes\nHidden=0x0\n", 0, 1},
      {"[Application]\nSystemSuspend=\n", 0, 1},
      {"[Other]\nSystemSuspend=1\n", 0, 1},
      {"[Application]\nHidden=" + std::string(5000, '0') + "\nSystemSuspend=1\n", 1, 1},
      {"[Application]\nHidden=0\xff\nSystemSuspend=1\n", 1, 1},
  };
  // All rows load into the same app, so a default must overwrite what the row before left: the
  // second row sets SystemSuspend to 1 and the third expects 0.
  for (const Case& c : cases) {
    Write(WindowsFile(), c.line);
    app.LoadSettings();
    EXPECT_EQ(app.SystemSuspend, c.suspend) << c.line.substr(0, 60);
    EXPECT_EQ(app.Hidden, c.hidden) << c.line.substr(0, 60);
    EXPECT_EQ(app.ReadOnly, 1);
  }
}

TEST_F(SettingsTest, TitleAndVersionComeFromTheProgramFolderCutOnACharacter) {
  struct Case {
    std::string file, title, version;
  };
  // The limit is 255 bytes. The two-byte character after 254 letters would be split there, so it
  // is dropped whole and 254 remain, whereas 300 plain letters are cut to 255.
  const std::string longTitle = std::string(254, 'a') + "\xc3\xa9" + "tail";
  const Case cases[] = {
      {"[APPLICATION]\ntitle=Bar Twenty-Five\nVERSION=2.1\n", "Bar Twenty-Five", "2.1"},
      {"[Application]\nTitle=" + longTitle + "\n", std::string(254, 'a'), "None"},
      {"[Application]\nTitle=" + std::string(300, 'b') + "\n", std::string(255, 'b'), "None"},
      {"[Application]\nTitle=\xc3\x28\nVersion=" + std::string(5000, 'v') + "\n", "Orvex", "None"},
  };
  for (const Case& c : cases) {
    Write(ProgramFile(), c.file);
    app.LoadSettings();
    EXPECT_EQ(app.Title, c.title);
    EXPECT_EQ(app.Version, c.version);
  }
}

TEST_F(SettingsTest, SaveWritesTheFiveKeysInOrderAndKeepsTheRest) {
  app.LoadSettings();
  app.SystemSuspend = 1;
  app.Archive = 0;
  app.SaveSettings();
  // No file existed before, so this is the complete output, down to the CRLF line ends.
  EXPECT_EQ(Read(WindowsFile()), "[Application]\r\nSystemSuspend=1\r\nReadOnly=1\r\nHidden=1\r\nArchive=0\r\nSystem=1\r\n");

  // Hidden is 1 in the app and 0 in this file, so the save must replace the old line while leaving
  // the foreign section and key alone.
  Write(WindowsFile(), "[Mine]\r\nkeep=me\r\n[Application]\r\nOther=x\r\nHidden=0\r\n");
  app.SaveSettings();
  const std::string text = Read(WindowsFile());
  EXPECT_NE(text.find("[Mine]\r\nkeep=me\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Other=x\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Hidden=1\r\n"), std::string::npos) << text;
  // Both values differ from their defaults, so they can only survive this reload if the save wrote
  // them.
  app.LoadSettings();
  EXPECT_EQ(app.SystemSuspend, 1);
  EXPECT_EQ(app.Archive, 0);
}

}  // namespace
}  // namespace orvex
