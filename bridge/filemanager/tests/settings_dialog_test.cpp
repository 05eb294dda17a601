// The Settings dialog: its texts and values, Cancel, the filters it applies with a refresh of its
// own, and the cable choice over real cables between three PCs.
#include <QComboBox>
#include <QGroupBox>
#include <fstream>

#include "dialogs/dialog_controls.h"
#include "dialogs/settings_dialog.h"
#include "orvex_fixture.h"
#include "orvex_resources.h"
#include "testing/temp_machine.h"
#include "transfer/cable.h"
#include "ui/message_box.h"

namespace orvex {
namespace {

using testing::OrvexTest;

// What the dialog showed when it opened.
struct Shown {
  std::vector<std::string> cables;
  std::string selected;  // the text of the selected cable entry, "" for none
};

class SettingsDialogTest : public OrvexTest {
 protected:
  // C shares the cable folder of A and B, so a cable number means the same cable on all three PCs.
  SettingsDialogTest() { transfer::SetCableFolder(pcC.machine(), pcs.cableFolder()); }
  ~SettingsDialogTest() override {
    if (!boundC_) return;
    win32::MachineScope onC(pcC.machine());
    USBCMD_ReleaseService();
  }

  // C is on cable 2 only.
  void BindC() {
    // Leaving cable 1 keeps C out of reach until A binds to cable 2. boundC_ is set last, so the
    // destructor releases the service only if it was really started.
    transfer::UnplugCable(pcC.machine(), 1);
    transfer::PlugCable(pcC.machine(), 2);
    win32::MachineScope onC(pcC.machine());
    ASSERT_TRUE(USBCMD_InitService("PIPEDEV-2", transfer::testing::RecordEvent));
    boundC_ = true;
  }

  // Opens Option > Settings..., lets `poke` change the controls, and answers OK with the entry
  // showing `cable` chosen ("" chooses none).
  Shown RunSettings(const std::string& cable, std::function<void(SettingsDialog&)> poke = {}) {
    // The answer is scripted first, because the command runs the dialog modally and returns only
    // after it closes. By then the callback has filled `shown`, which it holds by reference.
    Shown shown;
    dialogs.answerModal<SettingsDialog>([&](SettingsDialog& dialog) {
      auto* list = Numbered<QComboBox>(dialog, SettingsDialog::IDC_CABLE);
      for (int i = 0; i < list->count(); ++i) shown.cables.push_back(list->itemText(i).toStdString());
      shown.selected = list->currentText().toStdString();
      // findText gives -1 for a text that is not in the list, and index -1 clears the selection.
      // That is how "" chooses no cable.
      list->setCurrentIndex(list->findText(QString::fromStdString(cable)));
      if (poke) poke(dialog);
      dialog.accept();
      // Reads the result rather than assuming OK, so a dialog that did not accept is answered as
      // cancelled.
      return dialog.result() == QDialog::Accepted ? IDOK : IDCANCEL;
    });
    EXPECT_TRUE(Frame().RunFrameCommand(ID_OPTION_SETTINGS));
    return shown;
  }

  static int RecordCountStarting(const std::string& start) {
    int count = 0;
    for (const std::string& line : TestRecord::Lines()) count += line.rfind(start, 0) == 0;
    return count;
  }

  suite::TempMachine pcC{"C", 0.001};

 private:
  bool boundC_ = false;
};

TEST_F(SettingsDialogTest, OpensWithTheCurrentValuesAndCancelChangesNothing) {
  Start();
  // Set after the start and opposite to the values used without a settings file, so a dialog that
  // showed defaults instead of the current values would fail.
  app->Hidden = 0;
  app->SystemSuspend = 1;
  dialogs.answerModal<SettingsDialog>([&](SettingsDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    const std::pair<UINT, std::pair<const char*, bool>> checks[] = {
        {SettingsDialog::IDC_SUSPEND, {"Allow system to suspend", true}},
        {SettingsDialog::IDC_READ_ONLY, {"Read-only", true}},
        {SettingsDialog::IDC_HIDDEN, {"Hidden", false}},
        {SettingsDialog::IDC_ARCHIVE, {"Archive", true}},
        {SettingsDialog::IDC_SYSTEM, {"System", true}}};
    for (const auto& [id, expected] : checks) {
      auto* check = Numbered<formkit::CheckBox>(dialog, id);
      EXPECT_EQ(check->text().toStdString(), expected.first);
      EXPECT_EQ(check->isChecked(), expected.second) << id;
      // Every check is flipped, so Cancel has five changes to discard.
      check->setChecked(!check->isChecked());
    }
    EXPECT_NE(dialog.findChild<formkit::Label*>(), nullptr);
    EXPECT_EQ(dialog.findChild<formkit::Label*>()->text(), "Cable ID");
    EXPECT_EQ(dialog.findChild<QGroupBox*>()->title(), "View Attributes");
    dialog.reject();
    return IDCANCEL;
  });
  ASSERT_TRUE(Frame().RunFrameCommand(ID_OPTION_SETTINGS));
  // Gives a refresh posted by mistake time to arrive before its absence is checked.
  PumpBriefly();
  EXPECT_EQ(app->Hidden, 0);
  EXPECT_EQ(app->SystemSuspend, 1);
  EXPECT_EQ(app->ReadOnly, 1);
  EXPECT_EQ(RecordCount("event 9"), 0);
}

TEST_F(SettingsDialogTest, ChoosingAnotherCableRebindsAndTheBoundOneOnlyRefreshes) {
  // A has cables 1 and 2, with B at the end of the first and C at the end of the second. Changing
  // the cable therefore changes the peer.
  transfer::PlugCable(pcs.a(), 2);
  Start();
  BindB();
  ASSERT_TRUE(PumpUntil([&] { return app->PeerPresent == 1; }));
  BindC();
  // Only C has this file, so finding it later proves which PC answers. PeerPresent alone could
  // not, as it was already 1 with B.
  std::ofstream(pcC.driveC() / "only-on-c.txt") << "C";

  const Shown shown = RunSettings("2");
  EXPECT_EQ(shown.cables, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(shown.selected, "1");
  ASSERT_TRUE(PumpUntil([&] { return RecordCount("event 4") == 1 && RecordCount("bind PIPEDEV-2 1") == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return app->PeerPresent == 1; })) << "C is the peer now";
  EXPECT_EQ(app->BoundCable, 2);
  // The cable's number is 2 while its index is 1; the two fields must not be mixed up.
  EXPECT_EQ(app->CableIndex, 1);
  WIN32_FIND_DATAA found{};
  const DWORD search = USBCMD_FindFirstFile("C:\\only-on-c.txt", &found);
  ASSERT_NE(search, 0xFFFFFFFFu) << "the request reaches C";
  USBCMD_FindClose(search);
  // Binding to another cable posts no refresh event; the loop below shows that keeping the bound
  // cable, or choosing none, does.
  EXPECT_EQ(RecordCount("event 9"), 0);

  for (const char* again : {"2", ""}) {
    const Shown reopened = RunSettings(again);
    EXPECT_EQ(reopened.selected, "2");
    // The expected total grows by one each time: 1 after "2", then 2 after "", whose first
    // character is the terminator.
    ASSERT_TRUE(PumpUntil([&] { return RecordCountStarting("event 9") == (again[0] ? 1 : 2); }));
  }
  // One bind from the start and one from the change to cable 2; the two reopenings added none.
  EXPECT_EQ(RecordCountStarting("bind "), 2);
  EXPECT_EQ(RecordCount("event 4"), 1);
}

TEST_F(SettingsDialogTest, OnlyCableTwoPluggedItCanBeChosen) {
  transfer::UnplugCable(pcs.a(), 1);
  transfer::PlugCable(pcs.a(), 2);
  Start();
  BindC();
  // Cable 2 is the first and only entry, at row 0, so the choice must be taken from the entry's
  // number and not from its row. Nothing is selected at first, as no listed cable is bound.
  const Shown shown = RunSettings("2");
  EXPECT_EQ(shown.cables, std::vector<std::string>{"2"});
  EXPECT_EQ(shown.selected, "");
  ASSERT_TRUE(PumpUntil([&] { return RecordCount("bind PIPEDEV-2 1") == 1 && app->PeerPresent == 1; }));
}

TEST_F(SettingsDialogTest, NoCablePluggedOnlyTheChecksApplyAndTheTreesRebuild) {
  transfer::UnplugCable(pcs.a(), 1);
  Start();
  // With an empty list there is no cable to choose, and OK still applies the check that was
  // changed.
  const Shown shown = RunSettings("", [](SettingsDialog& dialog) {
    Numbered<formkit::CheckBox>(dialog, SettingsDialog::IDC_HIDDEN)->setChecked(false);
  });
  EXPECT_TRUE(shown.cables.empty());
  ASSERT_TRUE(PumpUntil([&] { return RecordCount("event 9") == 1; }));
  EXPECT_EQ(app->Hidden, 0);
  EXPECT_EQ(RecordCount("refresh tree Local Machine"), 1);
  EXPECT_EQ(RecordCountStarting("refresh views"), 0) << "no change from the peer to decode";
  // The one bind is the attempt made at the start; the dialog added none.
  EXPECT_EQ(RecordCountStarting("bind "), 1);
}

TEST_F(SettingsDialogTest, OwnRefreshDecodesThePeersLastChangeAgain) {
  Start();
  BindB();
  ASSERT_TRUE(PumpUntil([&] { return app->PeerPresent == 1; }));
  {
    win32::MachineScope onB(pcs.b());
    ASSERT_TRUE(USBCMD_RefreshDirectory(0x01, "C:\\from", "C:\\to"));
  }
  ASSERT_TRUE(PumpUntil([&] { return RecordCountStarting("refresh views") == 1; }));
  // Cable 1 is already bound, so OK only posts A's own refresh. That event carries no new code,
  // and the 0x01 kept from B is decoded a second time.
  RunSettings("1");
  ASSERT_TRUE(PumpUntil([&] { return RecordCountStarting("refresh views") == 2; }));
  EXPECT_EQ(RecordCountStarting("bind "), 1);
}

}  // namespace
}  // namespace orvex
