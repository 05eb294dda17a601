// The wizard as a user goes through it: the main dialog starts it once after its first paint, each
// way out ends the program with nothing left behind that the user did not agree to, and the typed
// names are checked before anything is made.
#include <gtest/gtest.h>

#include <QTest>

#include "change1.h"
#include "install_folders.h"
#include "progress1.h"
#include "set1.h"
#include "setupDlg.h"
#include "setup_fixture.h"
#include "setup_messages.h"

namespace audiometer_setup {
namespace {

using ui::DialogScript;

class WizardTest : public SetupTest {
 protected:
  // Runs the main dialog; `steps` scripts what the user does in the wizard. True when the main
  // dialog closed, which ends the program.
  static bool RunWizard(DialogScript& script, const std::function<void(DialogScript&)>& steps,
                        const std::function<void(CSetupDlg&)>& paint = {}) {
    CSetupDlg main;
    // The main dialog opens first, so its answer is queued ahead of the steps. It stays open while
    // the wizard's dialogs take the answers after it.
    script.answerModal([&](QWidget&) {
      if (paint) paint(main);
      // Pumping events lets the wizard's queued start run; the wait is over when the main dialog
      // has ended.
      return suite::PumpUntil([&] { return main.Ended(); }) ? 0 : -1;
    });
    steps(script);
    main.DoModal();
    // Without this check a wizard that stopped early would leave later steps untried and still
    // pass.
    EXPECT_EQ(script.pending(), 0u) << "the wizard stopped before the script's end";
    return main.Ended();
  }

  bool Installed() const { return Exists(std::string(kDefaultInstall) + "\\Kestra.exe"); }
};

// This and the two helpers below only queue answers; nothing happens until the dialog opens. The
// order of the calls is therefore the order in which the dialogs must appear.
void ClickInstall(DialogScript& script) {
  script.answerModal<CDestinationDlg>([](CDestinationDlg& d) {
    d.SendCommand(CDestinationDlg::IDC_INSTALL);
    return 0;
  });
}

void Continue(DialogScript& script) {
  script.answerModal<CGroupDlg>([](CGroupDlg& d) {
    d.SendCommand(IDOK);
    return 0;
  });
}

void Cancel(DialogScript& script, bool groupDialog) {
  // Taking the base class lets one function serve both dialog types.
  const auto cancel = [](formkit::CDialog& d) {
    d.SendCommand(IDCANCEL);
    return 0;
  };
  if (groupDialog)
    script.answerModal<CGroupDlg>(cancel);
  else
    script.answerModal<CCopyFilesDlg>(cancel);
  // Cancelling brings up a box of its own, so each cancel needs this second answer.
  script.answerMessage(IDOK);
}

TEST_F(WizardTest, EachWayThroughTheWizard) {
  struct Case {
    const char* name;
    std::function<void(DialogScript&)> steps;
    std::vector<std::string> messages;
    bool installFolder, groupFolder, installed;
  };
  // The three flags follow the wizard's progress: Install makes the destination folder, Continue
  // the group folder, and Setup copies the files. Cancelling later does not remove a folder made
  // earlier, so "copying cancelled" expects both folders but no program.
  const Case cases[] = {
      {"exit, then no, then yes",
       [](DialogScript& s) {
         s.answerModal<CDestinationDlg>([](CDestinationDlg& d) {
           d.SendCommand(IDCANCEL);
           EXPECT_TRUE(d.isVisible()) << "No keeps the destination dialog";
           d.close();  // the close box asks the same
           return 0;
         });
         // The command's question gets No and the close box's gets Yes. Both are taken while the
         // dialog above is still open.
         s.answerMessage(IDNO).answerMessage(IDYES);
       },
       {kExitQuestion, kExitQuestion}, false, false, false},
      {"group cancelled",
       [](DialogScript& s) {
         ClickInstall(s);
         Cancel(s, true);
       },
       {kCanceled}, true, false, false},
      {"copying cancelled",
       [](DialogScript& s) {
         ClickInstall(s);
         Continue(s);
         Cancel(s, false);
       },
       {kCanceled}, true, true, false},
      {"setup",
       [](DialogScript& s) {
         ClickInstall(s);
         Continue(s);
         s.answerModal<CCopyFilesDlg>([](CCopyFilesDlg& d) {
           d.SendCommand(CCopyFilesDlg::IDC_SETUP);
           return 0;
         });
         s.answerMessage(IDOK);
       },
       {kComplete}, true, true, true},
      {"Enter in the destination dialog installs",
       [](DialogScript& s) {
         s.answerModal<CDestinationDlg>([](CDestinationDlg& d) {
           // Return in the folder field must act like the Install button, so the group dialog
           // comes next and is cancelled.
           QTest::keyClick(d.GetDlgItem(CDestinationDlg::IDC_FOLDER), Qt::Key_Return);
           return 0;
         });
         Cancel(s, true);
       },
       {kCanceled}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty machine, or the folders of the case before would satisfy the checks
    // below. The fixture's distribution is on another machine, so it is laid again.
    suite::TempMachine machine;
    win32::MachineScope scope(machine.machine());
    DialogScript script;
    LayDistribution("C:\\dist");
    EXPECT_TRUE(RunWizard(script, c.steps)) << "the program ends";

    std::vector<std::string> messages, captions;
    for (const auto& shown : script.shown()) {
      // Boxes and dialogs share one list, so they are sorted by kind: the texts of the boxes are
      // compared, and the captions of the dialogs.
      if (shown.kind == ui::DialogKind::MessageBox) messages.push_back(shown.text);
      if (shown.kind == ui::DialogKind::Modal) captions.push_back(shown.caption);
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(Exists(kDefaultInstall), c.installFolder);
    EXPECT_EQ(Exists(kDefaultGroupFolder), c.groupFolder);
    EXPECT_EQ(Installed(), c.installed);
    // The record must exist exactly when the program was installed, never after a cancel.
    EXPECT_EQ(Exists("C:\\WINDOWS\\uvopath.doc"), c.installed);
    ASSERT_GE(captions.size(), 2u);
    // The main dialog is at index 0, so index 1 is the destination dialog.
    EXPECT_EQ(captions[1], "Clinical Impedance audiometer setup");
  }
}

TEST_F(WizardTest, TheBoxesSayWhatTheyAsk) {
  RunWizard(dialogs, [](DialogScript& s) {
    ClickInstall(s);
    Continue(s);
    Cancel(s, false);
  });
  std::vector<std::string> captions;
  for (const auto& shown : dialogs.shown()) captions.push_back(shown.caption);
  // In order of appearance: the main dialog with an empty caption, the destination, group and
  // copying dialogs, then the box that follows the cancel.
  EXPECT_EQ(captions, (std::vector<std::string>{"", "Clinical Impedance audiometer setup", "Kestra Typm.",
                                                "Copying Files", kProgramName}));
  const ui::ShownDialog canceled = dialogs.shown().back();
  EXPECT_EQ(canceled.buttons, std::vector<int>{IDOK});

  suite::TempMachine machine;
  win32::MachineScope scope(machine.machine());
  DialogScript script;
  // Here the destination dialog runs by itself, without the main dialog around it.
  CDestinationDlg destination;
  script.answerModal<CDestinationDlg>([](CDestinationDlg& d) {
    d.SendCommand(IDCANCEL);
    return 0;
  });
  script.answerMessage(IDYES);
  // DoModal gives IDOK even though the user chose to leave, so a caller has to read the two flags
  // below to learn what was decided.
  EXPECT_EQ(destination.DoModal(), IDOK);
  const ui::ShownDialog question = script.shown().back();
  EXPECT_EQ(question.text, kExitQuestion);
  EXPECT_EQ(question.caption, kExitCaption);
  EXPECT_EQ(question.buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(question.icon, ui::Icon::Question);
  EXPECT_TRUE(destination.m_bExit);
  EXPECT_FALSE(destination.m_bInstall);
}

// Paints before the wizard's queued start, and paints after, start no second wizard: the script
// holds one destination dialog only, and any other dialog would fail the test.
TEST_F(WizardTest, ASecondPaintShowsNoDialog) {
  int destinations = 0;
  const bool ended = RunWizard(
      dialogs,
      [&](DialogScript& s) {
        s.answerModal<CDestinationDlg>([&](CDestinationDlg& d) {
          ++destinations;
          d.SendCommand(IDCANCEL);
          return 0;
        });
        s.answerMessage(IDYES);
      },
      [](CSetupDlg& main) {
        // Both repaints come before events are pumped, so the wizard's queued start has not yet
        // run.
        main.repaint();
        main.repaint();
      });
  EXPECT_TRUE(ended);
  EXPECT_EQ(destinations, 1);
}

TEST_F(WizardTest, MissingParentsOfTheDestinationAreMadeAndBadOnesRefused) {
  struct Case {
    const char* folder;
    bool accepted;
  };
  // Accepted are a path with missing parents and one with forward slashes, a small drive letter
  // and a slash at the end. Refused are the path on Q:, one without a drive, one with a character
  // that Windows forbids in names, and an empty one.
  const Case cases[] = {
      {"C:\\Programs\\Clinic\\Kestra", true},
      {"c:/Programs/Other/", true},
      {"Q:\\Kestra", false},
      {"Kestra", false},
      {"C:\\a|b", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    DialogScript script;
    CDestinationDlg destination;
    script.answerModal<CDestinationDlg>([&](CDestinationDlg& d) {
      d.SetDlgItemText(CDestinationDlg::IDC_FOLDER, c.folder);
      d.SendCommand(CDestinationDlg::IDC_INSTALL);
      // A refused folder leaves the dialog open to be corrected, so the script has to cancel it;
      // an accepted one closes it at once.
      EXPECT_EQ(d.isVisible(), !c.accepted);
      if (!c.accepted) d.SendCommand(IDCANCEL);
      return 0;
    });
    // A refusal brings two boxes: OK answers the complaint about the folder, Yes the exit question
    // after the cancel.
    if (!c.accepted) script.answerMessage(IDOK).answerMessage(IDYES);
    destination.DoModal();
    EXPECT_EQ(destination.m_bInstall, c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(Exists(c.folder));
    }
  }
}

TEST_F(WizardTest, GroupNamesThatWouldLeaveTheStartMenuAreRefused) {
  // A name counts from the Programs folder. "Uvo\..\..\x" goes into Uvo, back to Programs, up to
  // Start Menu and on to x, so it is refused although it starts harmlessly.
  for (const char* refused : {"", "..\\x", "C:\\x", "\\x", "a*b", "Uvo\\..\\..\\x", ".", "a\\"})
    EXPECT_TRUE(GroupNameProblem(refused)) << refused;
  // A backslash between two names is allowed and gives a group inside a group.
  for (const char* accepted : {"Uvo Program", "Kestra\\Tools", "Uvo (2)"}) EXPECT_FALSE(GroupNameProblem(accepted)) << accepted;

  CGroupDlg group;
  dialogs.answerModal<CGroupDlg>([](CGroupDlg& d) {
    d.SetDlgItemText(CGroupDlg::IDC_GROUP, "..\\x");
    d.SendCommand(IDOK);
    EXPECT_TRUE(d.isVisible()) << "the dialog stays";
    d.SetDlgItemText(CGroupDlg::IDC_GROUP, "Kestra\\Tools");
    d.SendCommand(IDOK);
    return 0;
  });
  // This answers the box about the first name, which opens while the group dialog is still up. The
  // second name needs no answer.
  dialogs.answerMessage(IDOK);
  EXPECT_EQ(group.DoModal(), IDOK);
  // Index 0 is the group dialog itself; index 1 is the box, which must quote the refused name.
  EXPECT_NE(dialogs.shown().at(1).text.find("..\\x"), std::string::npos);
  // This is where "..\x" would have led from Programs.
  EXPECT_FALSE(Exists("C:\\WINDOWS\\Start Menu\\x"));
  EXPECT_TRUE(group.m_bDone);
  EXPECT_TRUE(Exists("C:\\WINDOWS\\Start Menu\\Programs\\Kestra\\Tools"));
}

}  // namespace
}  // namespace audiometer_setup
