// The adapter dialog and the uninstall hooks, with their dialogs answered by a script: what leaves
// the system before the files go, and when Windows is asked to restart afterwards.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "device_fixture.h"
#include "nicsetup/nicsetup.h"
#include "testing/ui_test.h"
#include "win32/files.h"
#include "winsys/shutdown.h"

namespace {

using namespace nicsetup::testing;

// Runs the adapter dialog and both uninstall hooks against a temporary machine, with answers
// queued before the call that opens the dialog. The fixture supplies the INF files that installs
// need and the resource file without which no dialog appears. Results are read from return values,
// the registry, the file system and the recorded restart requests. The restart test sets up its
// own machine and script for each row, so flags and requests do not carry over.
constexpr const char* kSetupResources = "C:\\WINDOWS\\SYSTEM\\setupres.dll";
constexpr const char* kFlagKey = "HKLM\\SOFTWARE\\NotifyRemove";

class HooksTest : public SetupFixture<suite::UiTest> {
 protected:
  HooksTest() {
    write("C:\\WINDOWS\\inf\\adapters.inf", kAdaptersInf);
    write("C:\\WINDOWS\\inf\\protocols.inf", kProtocolsInf);
    write(kSetupResources, "dialog resources");
  }
};

TEST_F(HooksTest, TheAdapterDialogListsThePhysicalAdaptersAndGivesTheChoice) {
  dialogs.answerModal([](QWidget& form) {
    form.findChild<QPushButton*>("1")->click();
    return IDOK;
  });
  EXPECT_EQ(HrSelectAdapter(), -1);  // no adapter: nothing to choose, even with OK
  // Two physical adapters with a virtual one between them: the list must skip vnic, so index 1
  // stands for Adapter D.
  for (const char* id : {"pci\\nic_a", "vnic", "pci\\nic_d"}) ASSERT_EQ(HrInstallNetAdapter(id), 1);
  std::vector<std::string> listed;
  // Two answers are queued, one for each of the next two HrSelectAdapter calls.
  dialogs.answerModal([&](QWidget& form) {
        auto* combo = form.findChild<QComboBox*>("1002");
        for (int i = 0; i < combo->count(); ++i) listed.push_back(combo->itemText(i).toStdString());
        EXPECT_EQ(combo->currentIndex(), 0);
        combo->setCurrentIndex(1);
        form.findChild<QPushButton*>("1")->click();
        return IDOK;
      })
      .answerModal([](QWidget& form) {
        form.findChild<QComboBox*>("1002")->setCurrentIndex(1);
        return IDCANCEL;  // closed without OK
      });
  EXPECT_EQ(HrSelectAdapter(), 1);
  EXPECT_EQ(listed, (std::vector<std::string>{"Adapter A", "Adapter D"}));
  // The second answer also moved to index 1, but without OK that choice is dropped and the result
  // is 0.
  EXPECT_EQ(HrSelectAdapter(), 0);
  std::filesystem::remove(pc.hostPath(kSetupResources));
  // Without the resource file the result is -1, the same as with no adapter.
  EXPECT_EQ(HrSelectAdapter(), -1);
}

TEST_F(HooksTest, BeforeTheFilesGoEverythingOfTheCableLeavesAndTheFlagTellsOfTheRouter) {
  // Both passes use the same machine, router first. The second pass therefore also shows that a
  // flag of 1 left by the first is replaced by 0.
  for (bool router : {true, false}) {
    SCOPED_TRACE(router ? "router installed" : "no router");
    ASSERT_EQ(HrInstallNetAdapter("NetBulk"), 1);
    if (router) {
      ASSERT_EQ(HrInstallNetComponent("pathrelay", 1), 1);
    }
    for (const char* file : {"C:\\WINDOWS\\inf\\nvkusb.inf", "C:\\WINDOWS\\system32\\nvcoinst.dll",
                             "C:\\WINDOWS\\inf\\norvlan.pnf", "C:\\WINDOWS\\temp\\norvalis\\sub\\a.sys"})
      write(file, "x");
    // One read-only file is in the hook's fixed list and one deep in the staging tree, so both
    // places that clear the attribute are exercised.
    ASSERT_TRUE(SetFileAttributesA("C:\\WINDOWS\\inf\\nvkusb.inf", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA("C:\\WINDOWS\\temp\\norvalis\\sub\\a.sys", FILE_ATTRIBUTE_READONLY));
    write("C:\\Outside\\keep.txt", "kept");
    // The link inside the staging tree leads out of it. It must go with the tree while keep.txt,
    // which it leads to, stays.
    std::filesystem::create_directory_symlink(pc.hostPath("C:\\Outside"),
                                              pc.hostPath("C:\\WINDOWS\\temp\\norvalis\\link"));

    EXPECT_EQ(UninstInitialize(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(registry().value(kFlagKey, "Remove"), winsys::RegistryValue::Binary({router ? uint8_t{1} : uint8_t{0}}));
    EXPECT_EQ(HrIsComponentInstalled("pathrelay"), 0);
    // The message is evaluated only when the check fails, so begin() is not dereferenced on an
    // empty set.
    EXPECT_TRUE(devices().empty()) << *devices().begin();
    for (const char* file : {"C:\\WINDOWS\\inf\\nvkusb.inf", "C:\\WINDOWS\\system32\\nvcoinst.dll",
                             "C:\\WINDOWS\\inf\\norvlan.pnf", "C:\\WINDOWS\\temp\\norvalis"})
      EXPECT_FALSE(exists(file)) << file;
    EXPECT_TRUE(exists("C:\\Outside\\keep.txt"));
  }
}

TEST_F(HooksTest, AfterTheFilesWentTheFlagTheDialogAndThePrivilegeDecideTheRestart) {
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> flag;  // nothing: no key at all
    std::optional<bool> checked;               // the dialog's answer; nothing: no dialog expected
    const char* fault = nullptr;               // the shutdown call that fails
    DWORD error = 0;
    bool restart = false;
    bool message = false;
  };
  // A missing key counts as set and brings the dialog, while four zero bytes count as 0. Failing
  // to get the token or the privilege's id shows the message and stops; a failed adjustment, or a
  // privilege not held, shows the message and still asks for the restart. Rows that stop early
  // take the defaults: no fault, no restart, no message.
  const Case cases[] = {
      {"flag 1, checked", std::vector<uint8_t>{1}, true, nullptr, 0, true},
      {"flag 1, unchecked", std::vector<uint8_t>{1}, false},
      {"flag 0", std::vector<uint8_t>{0}, std::nullopt},
      {"flag of four zero bytes", std::vector<uint8_t>{0, 0, 0, 0}, std::nullopt},
      {"no flag", std::nullopt, true, nullptr, 0, true},
      {"no token", std::vector<uint8_t>{1}, true, "OpenProcessToken", ERROR_ACCESS_DENIED, false, true},
      {"no privilege", std::vector<uint8_t>{1}, true, "LookupPrivilegeValueA", ERROR_NO_SUCH_PRIVILEGE, false, true},
      {"adjusting fails", std::vector<uint8_t>{1}, true, "AdjustTokenPrivileges", ERROR_ACCESS_DENIED, true, true},
      {"privilege not held", std::vector<uint8_t>{1}, true, "AdjustTokenPrivileges", ERROR_NOT_ALL_ASSIGNED, true,
       true},
  };
  for (const auto& c : cases) {
    suite::TempMachine machine;
    win32::MachineScope scope(machine.machine());
    ui::DialogScript script;
    const auto resources = machine.hostPath(kSetupResources);
    std::filesystem::create_directories(resources.parent_path());
    std::ofstream(resources) << "dialog resources";
    if (c.flag) {
      winsys::MachineRegistry().createKey(kFlagKey);
      winsys::MachineRegistry().setValue(kFlagKey, "Remove", winsys::RegistryValue::Binary(*c.flag));
    }
    if (c.fault) winsys::FailShutdownCall(c.fault, c.error);
    // Rows with flag 0 queue no answer, since the hook must return before it opens a dialog.
    if (c.checked)
      script.answerModal([&](QWidget& form) {
        auto* box = form.findChild<QCheckBox*>("105");
        // The box must start out checked, before the script sets its own answer.
        EXPECT_TRUE(box->isChecked()) << c.name;
        box->setChecked(*c.checked);
        form.findChild<QPushButton*>("1")->click();
        return IDOK;
      });
    if (c.message) script.answerMessage(IDOK);
    EXPECT_EQ(UninstUnInitialize(nullptr, nullptr, nullptr), 0) << c.name;
    EXPECT_EQ(winsys::RestartRequests().size(), c.restart ? 1u : 0u) << c.name;
    // The key must go in every row, whether the restart was wanted, declined or failed.
    EXPECT_FALSE(winsys::MachineRegistry().keyExists(kFlagKey)) << c.name;
    // The resource file is deleted only after the dialog was shown; with flag 0 the hook returns
    // earlier and the file stays.
    EXPECT_EQ(std::filesystem::exists(resources), !c.checked.has_value()) << c.name;
    std::vector<std::string> shown;
    for (const auto& dialog : script.shown())
      if (dialog.kind == ui::DialogKind::MessageBox) shown.push_back(dialog.caption + ": " + dialog.text);
    // The whole list is compared, so a second message box would fail the row too.
    EXPECT_EQ(shown, c.message ? std::vector<std::string>{"System Error: System reboot fail"}
                               : std::vector<std::string>{})
        << c.name;
  }
}

}  // namespace
