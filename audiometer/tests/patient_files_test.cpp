// Patient files: New, Open, Save, Save as, the recent list, the file on the command line, and the
// save question that guards every command which would drop the record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <optional>

#include "demonstration_dump.h"
#include "dump_builder.h"
#include "dump_decoder.h"
#include "formkit/control_access.h"
#include "running_simulator.h"
#include "uvo_fixture.h"
#include "uvo_title.h"

namespace uvo_test {
namespace {

using audiometer_sim::RunningSimulator;
using Steps = std::vector<std::pair<std::string, std::size_t>>;  // step, dialogs shown before it

// The dump is built on the first call and shared from then on, so callers get a const reference.
const ResultDump& DemonstrationResult() {
  static const ResultDump dump = audiometer_sim::DemonstrationDump();
  return dump;
}

// Gives the tests files written and read without the form, and a log of the steps that the form's
// file commands report.
class PatientFilesTest : public UvoTest {
 protected:
  QString Path(const std::string& name) const { return Q(Work(name)); }

  // A patient file as Uvo writes it, with the test data of the demonstration dump or without any.
  QString WritePatient(const std::string& name, const QString& patient, bool withTests = true,
                       const QString& tester = {}) const {
    // The name cells are filled after the dump, so the given name stands whatever the dump put
    // there.
    TF1Book record;
    record.SetCellText(1, 1, "Uvo (Alfa3.4)");
    if (withTests) WriteDumpToWorkbook(DemonstrationResult(), record);
    record.SetCellText(1, 2, patient);
    record.SetCellText(1, 3, "Family of " + patient);
    // Row 1 holds the case history, with the name in column 2 and the family name in column 3. The
    // tester's name is in (3, 100), and without one that cell is not written here.
    if (!tester.isEmpty()) record.SetCellText(3, 100, tester);
    record.WriteWorkbook(Path(name), 2);
    return Path(name);
  }
  TF1Book ReadPatient(const std::string& name) const { return ReadPatientAt(Path(name)); }
  static TF1Book ReadPatientAt(const QString& path) {
    // A fresh book is used, so a cell missing from the file reads as empty and not as a leftover.
    TF1Book record;
    short type = 0;
    record.ReadWorkbook(path, type);
    return record;
  }

  // Starts Uvo with `steps` following the file commands from the first one on.
  TForm1& StartFollowed(const QStringList& arguments = {}) {
    // The forms are created first, then followed, then shown. The observer must be in place before
    // Show(), or steps of loading the command line's file could be missed.
    forms = uvo::CreateForms(arguments);
    Follow(*forms.form1);
    forms.form1->Show();
    return *forms.form1;
  }
  void Follow(TForm1& form) {
    steps.clear();
    // Each step is stored with the number of dialogs shown so far. An entry {"read", 2} says that
    // two dialogs had been shown before the file was read.
    form.StepObserver = [this](std::string_view step) { steps.emplace_back(step, dialogs.shown().size()); };
  }
  // The recent list lies in row 2 of the settings book, with the newest file in column 1. Items
  // are therefore counted from 1, while RecentItems starts at 0.
  static QString Recent(const TForm1& form, int item) { return form.F1Book2.GetCellText(2, item); }

  void ExpectQuestion(const ui::ShownDialog& shown) const {
    EXPECT_EQ(shown.kind, ui::DialogKind::MessageBox);
    EXPECT_EQ(shown.text, "Do you want to save?");
    EXPECT_EQ(shown.caption, "Uvo");
    EXPECT_EQ(shown.icon, ui::Icon::Warning);
    EXPECT_EQ(shown.buttons, (std::vector<int>{IDYES, IDNO, IDCANCEL}));
  }

  Steps steps;
};

enum class Command { New, Open, Recent, Close };
const std::pair<Command, const char*> kCommands[] = {
    {Command::New, "New"}, {Command::Open, "Open"}, {Command::Recent, "a recent item"}, {Command::Close, "closing"}};

// Every command is tried after every kind of change. An unchanged record must pass without a
// question, and a changed one must be asked about before anything else happens to it.
TEST_F(PatientFilesTest, EveryChangeOfTheRecordIsAskedAboutBeforeItIsDropped) {
  DeviceClock clock;
  RunningSimulator device(audiometer_sim::Serving(audiometer_sim::DemonstrationDump()));
  const QString other = WritePatient("other.uvo", "Other");
  const struct {
    const char* name;
    std::function<void(TForm1&)> make;
  } changes[] = {
      {"nothing", {}},
      {"the name", [](TForm1& f) { formkit::SetControlText(f, "Edit2", "Changed"); }},
      {"a memo", [](TForm1& f) { formkit::SetControlText(f, "Memo3", "report"); }},
      {"a combo box", [](TForm1& f) { formkit::SetControlText(f, "ComboBox7", "Yes"); }},
      {"a download", [](TForm1& f) { f.Button4->click(); }},
      {"the tester", [](TForm1& f) { f.F1Book1.SetCellText(3, 100, "Dr Ear"); }},
  };
  for (const auto& [command, commandName] : kCommands) {
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(commandName) + " after " + change.name);
      TForm1& form = Start();
      // The recent item needs a file to open, so the first place of the list is filled by hand.
      form.F1Book2.SetCellText(2, 1, other);
      if (change.make) change.make(form);
      const QString caption = form.Caption();
      // The "nothing" case has an empty function, which equals nullptr, and is the one case where
      // no question may come.
      const bool asks = change.make != nullptr;
      // Open asks for the file first and puts the save question second, so the answers are
      // scripted in that order.
      if (command == Command::Open) dialogs.answerOpen(other.toStdString());
      if (asks) dialogs.answerMessage(IDCANCEL);
      // The list of dialogs grows over the whole test, so each round counts from here.
      const std::size_t shownBefore = dialogs.shown().size();

      bool closed = false;
      switch (command) {
        case Command::New: form.findChild<QAction*>("New1")->trigger(); break;
        case Command::Open: form.findControl<QToolButton>("SpeedButton1")->click(); break;
        case Command::Recent: form.findChild<QAction*>("N11")->trigger(); break;
        case Command::Close: closed = form.close(); break;
      }

      const std::size_t openDialog = command == Command::Open ? 1 : 0;
      // For Open after a change this is two more dialogs, the file dialog and the question. For
      // New after no change it is none.
      ASSERT_EQ(dialogs.shown().size(), shownBefore + openDialog + (asks ? 1 : 0));
      if (asks) {
        ExpectQuestion(dialogs.shown().back());
        // Cancel: nothing changes, also when closing.
        EXPECT_EQ(form.Caption(), caption);
        EXPECT_FALSE(closed);
        EXPECT_TRUE(form.isVisible());
        // These two files show whether the program has ended: uvoset.ini appears on a completed
        // close, while NORM.UVO lies in the folder as long as the program runs.
        EXPECT_FALSE(fs::exists(Work("uvoset.ini")));
        EXPECT_TRUE(fs::exists(Work("NORM.UVO")));
      } else if (command == Command::Close) {
        EXPECT_TRUE(closed);
        EXPECT_TRUE(fs::exists(Work("uvoset.ini")));
      } else {
        EXPECT_EQ(form.Caption(), command == Command::New ? "Uvo" : "Uvo - " + other);
      }
      forms = {};
      // The settings are removed so that the next round starts without them and its own check for
      // the file means something.
      fs::remove(Work("uvoset.ini"));
    }
  }
}

// Yes goes on only if the record was really written. A cancelled save dialog or a failed write
// stops the command just as Cancel does, and the changed record stays on the form.
TEST_F(PatientFilesTest, TheAnswerDecidesWhetherTheCommandGoesOnAndWhatIsWritten) {
  const QString anna = WritePatient("anna.uvo", "Anna");
  const QString bert = WritePatient("bert.uvo", "Bert");
  // The folder does not exist, so the program starts with an empty record under this name and the
  // later save fails.
  const QString unwritable = Path("no such folder/carl.uvo");
  const struct {
    const char* name;
    QString startWith;  // the record's file
    int answer;
    // There are three states. An empty outer value means that no save dialog comes, an empty inner
    // one that the dialog is cancelled, and a text that this name is chosen.
    std::optional<std::optional<std::string>> saveDialog;  // shown after Yes, with this answer
    bool errorShown;
    bool goesOn;
    QString written;  // the file that now holds the changed record
  } cases[] = {
      {"No", anna, IDNO, std::nullopt, false, true, ""},
      {"Cancel", anna, IDCANCEL, std::nullopt, false, false, ""},
      {"Yes with a file", anna, IDYES, std::nullopt, false, true, anna},
      {"Yes on a new record, dialog cancelled", "", IDYES, std::optional<std::string>(), false, false, ""},
      {"Yes on a new record, name chosen", "", IDYES, Path("dora").toStdString(), false, true, Path("dora.uvo")},
      {"Yes, the write fails", unwritable, IDYES, std::nullopt, true, false, ""},
  };
  for (const Command command : {Command::Open, Command::Close}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command == Command::Open ? "Open, " : "closing, ") + c.name);
      TForm1& form = Start(c.startWith.isEmpty() ? QStringList() : QStringList{c.startWith});
      // Copied before the change, so the recent list can be compared as a whole after a command
      // that did not go on.
      const TF1Book settingsBefore = form.F1Book2;
      formkit::SetControlText(form, "Edit2", "Changed");
      const QString caption = form.Caption();
      if (command == Command::Open) dialogs.answerOpen(bert.toStdString());
      dialogs.answerMessage(c.answer);
      if (c.saveDialog) dialogs.answerSave(*c.saveDialog);
      // The error is a message box of its own and needs a second answer after the one to the
      // question.
      if (c.errorShown) dialogs.answerMessage(IDOK);

      bool closed = false;
      if (command == Command::Open) {
        form.Open1Click();
      } else {
        closed = form.close();
      }

      if (c.errorShown) {
        EXPECT_EQ(dialogs.shown().back().icon, ui::Icon::Error);
        EXPECT_NE(dialogs.shown().back().text.find(unwritable.toStdString()), std::string::npos)
            << dialogs.shown().back().text;
      }
      // Anna's file may change in one case only, where Yes saves the record that was loaded from
      // it.
      EXPECT_EQ(ReadPatient("anna.uvo").GetCellText(1, 2), c.written == anna ? "Changed" : "Anna");
      if (!c.written.isEmpty() && c.written != anna) {
        EXPECT_EQ(ReadPatient("dora.uvo").GetCellText(1, 2), "Changed");
      }
      if (command == Command::Open && c.goesOn) {
        EXPECT_EQ(form.Caption(), "Uvo - " + bert);
        EXPECT_EQ(formkit::ControlText(form, "Edit2"), "Bert");
        EXPECT_EQ(Recent(form, 1), bert);
        // The list gets the file just written, then the one opened.
        EXPECT_EQ(Recent(form, 2), c.written.isEmpty() ? settingsBefore.GetCellText(2, 1) : c.written);
      } else if (command == Command::Close) {
        EXPECT_EQ(closed, c.goesOn);
        EXPECT_EQ(fs::exists(Work("uvoset.ini")), c.goesOn);
        // A completed close also removes NORM.UVO, and a refused one must leave it for the program
        // that is still running.
        EXPECT_EQ(fs::exists(Work("NORM.UVO")), !c.goesOn);
      }
      if (!c.goesOn) {
        // The record, its caption and the list stay as they were.
        EXPECT_EQ(formkit::ControlText(form, "Edit2"), "Changed");
        EXPECT_EQ(form.Caption(), caption);
        EXPECT_TRUE(form.F1Book2 == settingsBefore);
      }
      forms = {};
      fs::remove(Work("uvoset.ini"));
      // The Yes case has overwritten anna's file, so it is written anew for the next round.
      WritePatient("anna.uvo", "Anna");
      fs::remove(Work("dora.uvo"));
    }
  }
}

TEST_F(PatientFilesTest, OpenRunsItsStepsInOrderAndDrawsOnlyRecordsWithTests) {
  const QString anna = WritePatient("anna.uvo", "Anna", true);
  const QString bert = WritePatient("bert.uvo", "Bert", false);
  TForm1& form = Start();
  // Following starts only after the form is up, so the steps of the start are not in the list.
  Follow(form);
  formkit::SetControlText(form, "Edit2", "Changed");
  dialogs.answerOpen(anna.toStdString()).answerMessage(IDNO);

  form.Open1Click();

  ASSERT_EQ(dialogs.shown().size(), 2u);
  const ui::ShownDialog& open = dialogs.shown()[0];
  EXPECT_EQ(open.kind, ui::DialogKind::Open);
  EXPECT_EQ(open.caption, "Open Uvo File");
  EXPECT_EQ(open.file.filter, "Uvo File|*.uvo|All Files|*");
  EXPECT_TRUE(open.file.hostPaths);
  ExpectQuestion(dialogs.shown()[1]);
  // The first step already has the count 2, so neither the recent list nor the record is touched
  // until the file is chosen and the question answered. The charts come last because they draw
  // what has been loaded.
  const Steps loaded = {{"recent", 2}, {"new", 2},           {"read", 2},      {"names", 2},
                        {"caption", 2}, {"table to form", 2}, {"fill chart", 2}};
  EXPECT_EQ(steps, loaded);
  EXPECT_EQ(form.Caption(), "Uvo - " + anna);
  EXPECT_EQ(uvo::ApplicationTitle(), "Uvo - " + anna);
  // A load sets both names: SaveName is where Save writes without asking, and OpenName is the file
  // last opened.
  EXPECT_EQ(form.SaveName(), anna);
  EXPECT_EQ(form.OpenName(), anna);
  EXPECT_EQ(formkit::ControlText(form, "Edit3"), "Family of Anna");

  // Right after the load nothing counts as changed; a record without tests is not drawn.
  Follow(form);
  // Only the file dialog is scripted here, because no question may follow when nothing has changed
  // since the load.
  dialogs.answerOpen(bert.toStdString());
  form.Open1Click();
  // The count is 3 with this second file dialog, and "fill chart" is absent because bert's file
  // holds no tests.
  const Steps notDrawn = {{"recent", 3}, {"new", 3}, {"read", 3}, {"names", 3}, {"caption", 3}, {"table to form", 3}};
  EXPECT_EQ(steps, notDrawn);
  EXPECT_EQ(form.Caption(), "Uvo - " + bert);

  // A cancelled dialog or a name that is no file does nothing.
  for (const std::optional<std::string>& answer : {std::optional<std::string>(), std::optional(Path("nobody.uvo").toStdString())}) {
    Follow(form);
    dialogs.answerOpen(answer);
    form.Open1Click();
    // No step at all, not even "recent", so an answer that names no file leaves the list as it
    // was.
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(form.Caption(), "Uvo - " + bert);
    EXPECT_EQ(form.SaveName(), bert);
  }
}

TEST_F(PatientFilesTest, AnUnreadableFileIsNamedAndLeavesTheBlankRecord) {
  const QString damaged = QStringLiteral("The patient file could not be opened.");
  const QString otherKind = QStringLiteral("is not a patient file");
  const struct {
    const char* name;
    // A std::string is used because the picture's bytes contain zeros. Its length is given as 16,
    // namely 8 bytes of signature, 4 bytes of length and the 4 letters after them.
    std::string bytes;
    QString says;
  } files[] = {
      {"damaged.uvo", "WORKBOOK 1 2\n1 2 Anna\nEND 1 00000000\n", damaged},
      {"truncated.uvo", "WORKBOOK 1 2\n1 2 An", damaged},
      {"empty.uvo", "", damaged},
      {"picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), otherKind},
      {"notes.txt", "Call Anna back on Monday.\n", otherKind},
  };
  // Two messages are told apart: an empty file or one that begins like a patient file counts as
  // damaged, while other content is said to be no patient file.
  for (const auto& [name, bytes, says] : files) {
    SCOPED_TRACE(name);
    WriteFile(name, bytes);
    // A full record is loaded first, so the blank one below shows that the old data did not
    // survive the failed load.
    TForm1& form = Start({WritePatient("anna.uvo", "Anna")});
    dialogs.answerOpen(Path(name).toStdString()).answerMessage(IDOK);
    form.Open1Click();
    const ui::ShownDialog& error = dialogs.shown().back();
    EXPECT_EQ(error.icon, ui::Icon::Error);
    EXPECT_NE(error.text.find(Path(name).toStdString()), std::string::npos) << error.text;
    EXPECT_NE(error.text.find(says.toStdString()), std::string::npos) << error.text;
    // The step "new" comes before "read", so when reading fails the blank record is already in
    // place and the former one is gone.
    EXPECT_TRUE(form.F1Book1 == form.BlankRecord());
    EXPECT_EQ(formkit::ControlText(form, "Edit2"), "");
    EXPECT_EQ(form.Caption(), "Uvo");
    EXPECT_EQ(form.SaveName(), "");
    // The recent list is updated before the file is read, so it names even a file that turned out
    // to be unreadable.
    EXPECT_EQ(Recent(form, 1), Path(name));
    forms = {};
  }
}

TEST_F(PatientFilesTest, NewBringsBackTheBlankRecordAndPicturesFromMemory) {
  Start();
  std::vector<formkit::Picture> blank;
  // The pictures of a fresh start are kept for comparison: Image2 goes to place 0 and Image42 to
  // place 40.
  for (int n = 2; n <= 42; ++n) blank.push_back(forms.form1->Images[n]->picture());
  forms = {};
  const QString anna = WritePatient("anna.uvo", "Anna", true, "Dr Ear");
  // The file has tests, so its charts are drawn and New has pictures to put back.
  TForm1& form = Start({anna});
  ASSERT_EQ(form.F1Book1.GetCellText(3, 100), "Dr Ear");
  for (const char* name : {"ARL.bmp", "ARL2.bmp", "BRL.bmp", "CRL.bmp", "DRL.bmp", "NORM.UVO"}) {
    // Without these files New can take the pictures and the blank record only from what the
    // program already holds.
    fs::remove(Work(name));  // another copy of the program ended meanwhile
  }

  form.findControl<QToolButton>("SpeedButton2")->click();

  EXPECT_TRUE(form.F1Book1 == form.BlankRecord()) << "the tester's name too";
  for (int n = 2; n <= 42; ++n) EXPECT_TRUE(form.Images[n]->picture() == blank[n - 2]) << "Image" << n;
  EXPECT_EQ(formkit::ControlText(form, "Edit2"), "");
  EXPECT_EQ(formkit::ControlText(form, "Edit3"), "");
  EXPECT_EQ(form.Caption(), "Uvo");
  EXPECT_EQ(uvo::ApplicationTitle(), "Uvo");
  EXPECT_EQ(form.SaveName(), "");
  // New clears the name to save under but keeps the name last opened.
  EXPECT_EQ(form.OpenName(), anna);
  form.New1Click();  // right after New nothing counts as changed: no question
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(PatientFilesTest, SaveWritesTheNameAsTypedOrWithTheExtension) {
  // This file has no extension but already exists, so the typed name is taken as it is and the
  // file is replaced.
  WriteFile("existing", "an old file of that name");
  const struct {
    const char* typed;
    // The extension is added when the typed name lacks it and no file of that name exists. It is
    // recognised in either case, so SMITH.UVO stays as typed.
    const char* written;
  } cases[] = {{"smith", "smith.uvo"}, {"smith.uvo", "smith.uvo"}, {"SMITH.UVO", "SMITH.UVO"}, {"existing", "existing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TForm1& form = Start();
    formkit::SetControlText(form, "Edit2", "Smith");
    dialogs.answerSave(Path(c.typed).toStdString());

    form.findChild<QAction*>("Save1")->trigger();

    const ui::ShownDialog& save = dialogs.shown().back();
    EXPECT_EQ(save.kind, ui::DialogKind::Save);
    EXPECT_EQ(save.caption, "Save Uvo File");
    EXPECT_EQ(save.file.filter, "Uvo File|*.uvo");
    // The dialog is not told to confirm overwriting, and the case "existing" is saved without any
    // question being scripted.
    EXPECT_FALSE(save.file.confirmOverwrite);
    const QString written = Path(c.written);
    EXPECT_EQ(ReadPatient(c.written).GetCellText(1, 2), "Smith");
    // Catches a doubled extension such as smith.uvo.uvo, and for "existing" a second file with the
    // extension beside the one meant.
    EXPECT_FALSE(fs::exists(Work(std::string(c.written) + ".uvo")));
    EXPECT_EQ(form.Caption(), "Uvo - " + written);
    EXPECT_EQ(uvo::ApplicationTitle(), "Uvo - " + written);
    EXPECT_EQ(form.SaveName(), written);
    EXPECT_EQ(form.OpenName(), written);
    EXPECT_EQ(Recent(form, 1), written);
    EXPECT_EQ(formkit::MenuCaption(*form.RecentItems[0]), written);

    const std::size_t shown = dialogs.shown().size();
    formkit::SetControlText(form, "Edit3", "Later");
    // The first save has set SaveName, so this one writes to the same file without asking for a
    // name.
    form.findControl<QToolButton>("SpeedButton3")->click();  // no dialog any more
    EXPECT_EQ(dialogs.shown().size(), shown);
    EXPECT_EQ(ReadPatient(c.written).GetCellText(1, 3), "Later");
    forms = {};
    // Two cases write smith.uvo, so the file must go or the second would find the first one's.
    fs::remove(Work(c.written));
  }
}

TEST_F(PatientFilesTest, AFailedSaveSaysWhyAndChangesNothing) {
  // Folders of both names exist, this one and "folder" below, so the typed name is a folder with
  // the extension and without it.
  fs::create_directory(Work("folder.uvo"));
  const QString anna = WritePatient("anna.uvo", "Anna");
  const std::string annaBytes = ReadFile("anna.uvo");
  const struct {
    const char* name;
    QString startWith;
    std::optional<std::string> typed;
    bool writesFail;
    const char* words;
  } cases[] = {
      {"a folder typed", "", Path("folder.uvo").toStdString(), false, "is a folder"},
      {"a folder typed without extension", "", Path("folder").toStdString(), false, "is a folder"},
      {"a missing folder", "", Path("missing/smith").toStdString(), false, "missing/smith.uvo"},
      {"the disk refuses", anna, std::nullopt, true, "anna.uvo"},
  };
  fs::create_directory(Work("folder"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TForm1& form = Start(c.startWith.isEmpty() ? QStringList() : QStringList{c.startWith});
    const QString caption = form.Caption();
    const TF1Book settings = form.F1Book2;
    formkit::SetControlText(form, "Edit2", "Changed");
    if (c.typed) dialogs.answerSave(*c.typed);
    dialogs.answerMessage(IDOK);
    {
      // The failure is switched on for one case and lasts only until this block ends, so the
      // checks that follow work with files as usual.
      std::optional<FileWritesFail> full;
      if (c.writesFail) full.emplace();
      form.Save1Click();
    }
    const ui::ShownDialog& error = dialogs.shown().back();
    EXPECT_EQ(error.icon, ui::Icon::Error);
    EXPECT_NE(error.text.find(c.words), std::string::npos) << error.text;
    EXPECT_EQ(form.Caption(), caption);
    // A failed save must not take over the typed name, or the next Save would write there without
    // asking. For a new record the name stays empty.
    EXPECT_EQ(form.SaveName(), c.startWith);
    EXPECT_TRUE(form.F1Book2 == settings);
    EXPECT_EQ(formkit::ControlText(form, "Edit2"), "Changed");
    // A write that fails must leave the old file whole, byte for byte, and not half replaced.
    EXPECT_EQ(ReadFile("anna.uvo"), annaBytes);
    EXPECT_TRUE(fs::is_directory(Work("folder.uvo")));
    // The folder must not be dodged by adding the extension once more.
    EXPECT_FALSE(fs::exists(Work("folder.uvo.uvo")));
    forms = {};
  }
}

TEST_F(PatientFilesTest, SaveAsReplacesAChosenFileAndWritesNothingWhenCancelled) {
  const QString anna = WritePatient("anna.uvo", "Anna");
  WritePatient("bert.uvo", "Bert");
  const std::string annaBytes = ReadFile("anna.uvo");
  const struct {
    const char* name;
    QString startWith;
    std::optional<std::string> chosen;
    const char* written;  // nullptr: nothing
  } cases[] = {
      {"an existing file", anna, Path("bert.uvo").toStdString(), "bert.uvo"},
      {"a new name", anna, Path("carl").toStdString(), "carl.uvo"},
      {"cancelled on a record with a file", anna, std::nullopt, nullptr},
      {"cancelled on a new record", "", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TForm1& form = Start(c.startWith.isEmpty() ? QStringList() : QStringList{c.startWith});
    const QString caption = form.Caption();
    formkit::SetControlText(form, "Edit3", "Saved as");
    // Only the save dialog is scripted, so replacing bert.uvo has to work without a further
    // question.
    dialogs.answerSave(c.chosen);
    // The entries are counted after the start and before the command, so files the program itself
    // made are included. An equal count afterwards shows that cancelling left nothing new behind.
    const auto filesBefore = std::distance(fs::directory_iterator(work), fs::directory_iterator());

    form.findControl<QToolButton>("SpeedButton9")->click();

    // Holds in every case: saving under another name leaves the file that the record came from as
    // it was.
    EXPECT_EQ(ReadFile("anna.uvo"), annaBytes);
    if (c.written) {
      EXPECT_EQ(ReadPatient(c.written).GetCellText(1, 3), "Saved as");
      EXPECT_EQ(form.Caption(), "Uvo - " + Path(c.written));
      EXPECT_EQ(form.SaveName(), Path(c.written));
      EXPECT_EQ(Recent(form, 1), Path(c.written));
    } else {
      EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), filesBefore);
      EXPECT_EQ(form.Caption(), caption);
    }
    forms = {};
  }
}

TEST_F(PatientFilesTest, RecentListKeepsPathsNewestFirstAndSurvivesARestart) {
  // A pointer is used because the form is replaced when the program is started again further down.
  TForm1* form = &Start();
  std::vector<QString> files;
  for (int i = 1; i <= 5; ++i) {
    files.push_back(WritePatient("p" + std::to_string(i) + ".uvo", QString::number(i)));
    dialogs.answerOpen(files.back().toStdString());
    form->Open1Click();
  }
  for (int item = 1; item <= 4; ++item) {
    // After p1 to p5 were opened, item 1 is files[4], which is p5, and item 4 is files[1], which
    // is p2.
    EXPECT_EQ(Recent(*form, item), files[5 - item]) << item;
    EXPECT_EQ(formkit::MenuCaption(*form->RecentItems[item - 1]), files[5 - item]) << item;
  }
  // The menu has four items, but the settings row keeps older entries: p1 moved on to column 5.
  EXPECT_EQ(Recent(*form, 5), files[0]);
  dialogs.answerOpen(files[4].toStdString());
  form->Open1Click();
  EXPECT_EQ(Recent(*form, 1), files[4]);
  // A file opened again is put in front without removing its earlier entry, so it stands in the
  // first two places.
  EXPECT_EQ(Recent(*form, 2), files[4]) << "the same file twice";

  // Items that name no file load nothing: gone, empty, a folder, a FIFO (never opened, no hang).
  fs::remove(Work("p3.uvo"));
  fs::create_directory(Work("folder.uvo"));
  // Opening a FIFO for reading blocks until somebody writes to it, so a program that tried would
  // hang here.
  ASSERT_EQ(::mkfifo(Work("fifo.uvo").c_str(), 0600), 0);
  form->F1Book2.SetCellText(2, 2, Path("folder.uvo"));
  form->F1Book2.SetCellText(2, 3, "");
  form->F1Book2.SetCellText(2, 4, Path("fifo.uvo"));
  // The first item names p3, which has just been deleted, so all four items now lead to something
  // that cannot be loaded.
  form->F1Book2.SetCellText(2, 1, files[2]);
  const TF1Book record = form->F1Book1;
  for (QAction* item : form->RecentItems) {
    item->trigger();
    EXPECT_TRUE(form->F1Book1 == record);
    EXPECT_EQ(form->Caption(), "Uvo - " + files[4]);
    EXPECT_EQ(form->SaveName(), files[4]);
  }

  // Paths with characters a menu or a title would take as marks show and reopen as they are.
  for (const char* name : {"a&b.uvo", "tab\there.uvo", "[*].uvo"}) {
    const QString path = WritePatient(name, name);
    dialogs.answerOpen(path.toStdString());
    form->Open1Click();
    dialogs.answerOpen(std::nullopt);
    // With the open name empty and the record blank, the path for N11Click can come only from the
    // recent list.
    form->Open1Click();  // cancelled: the open name is empty now
    form->New1Click();
    form->N11Click();
    // An ampersand in a Qt menu text marks a shortcut, so the caption must give back the path with
    // its own "&" intact.
    EXPECT_EQ(formkit::MenuCaption(*form->RecentItems[0]), path);
    EXPECT_EQ(form->F1Book1.GetCellText(1, 2), name);
    EXPECT_EQ(form->Caption(), "Uvo - " + path);
  }
  // The settings are taken just before the close and must be equal after the restart, the recent
  // list and everything else in them.
  const TF1Book settings = form->F1Book2;
  EXPECT_TRUE(form->close());
  forms = {};

  form = &Start();
  EXPECT_TRUE(form->F1Book2 == settings);
  for (int item = 1; item <= 4; ++item) EXPECT_EQ(formkit::MenuCaption(*form->RecentItems[item - 1]), Recent(*form, item));
}

TEST_F(PatientFilesTest, TheFileOnTheCommandLineIsLoadedAbsolute) {
  fs::create_directory(Work("sub"));
  const QString anna = WritePatient("anna.uvo", "Anna", true);
  const QString bert = WritePatient("sub/bert.uvo", "Bert", false);
  const struct {
    const char* argument;
    // The argument is relative and may contain "..", but the caption, the recent list and the save
    // name must carry this full path: sub/../sub/bert.uvo becomes sub/bert.uvo in the work folder.
    QString path;
    bool drawn;
  } loads[] = {{"anna.uvo", anna, true}, {"sub/../sub/bert.uvo", bert, false}};
  for (const auto& load : loads) {
    SCOPED_TRACE(load.argument);
    TForm1& form = StartFollowed({load.argument});
    Steps expected = {{"new", 0}, {"read", 0}, {"names", 0}, {"caption", 0}, {"table to form", 0}};
    // As with Open, the charts are drawn only for a record with tests.
    if (load.drawn) expected.emplace_back("fill chart", 0);
    // Here the recent list is updated last, whereas the Open command does it first.
    expected.emplace_back("recent", 0);
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(form.Caption(), "Uvo - " + load.path);
    EXPECT_EQ(Recent(form, 1), load.path);
    EXPECT_EQ(form.SaveName(), load.path);
    formkit::SetControlText(form, "Edit3", "Saved back");
    form.Save1Click();  // no dialog
    EXPECT_EQ(ReadPatientAt(load.path).GetCellText(1, 3), "Saved back");
    forms = {};
  }
  EXPECT_TRUE(dialogs.shown().empty()) << "no question, no dialog";

  // A name that is no file: an empty record, saved under that name.
  const std::pair<const char*, const char*> newNames[] = {{"new patient", "new patient.uvo"}, {"kept.UVO", "kept.UVO"}};
  // The first name gets the extension when it is saved. The second already has one in capitals and
  // keeps it.
  for (const auto& [argument, written] : newNames) {
    TForm1& form = Start({argument});
    // This is the caption of a start without a file, unlike the plain "Uvo" after New.
    EXPECT_EQ(form.Caption(), "Uvo (Alfa3.4)");
    EXPECT_TRUE(form.F1Book1 == form.BlankRecord());
    formkit::SetControlText(form, "Edit2", "New");
    // No save dialog is scripted, because the name given on the command line is already the one to
    // save under.
    form.Save1Click();
    EXPECT_EQ(ReadPatient(written).GetCellText(1, 2), "New") << argument;
    forms = {};
  }

  // A damaged file is shown and the program runs on with the blank record; a FIFO is never opened.
  WriteFile("bad.uvo", "garbage");
  ASSERT_EQ(::mkfifo(Work("fifo").c_str(), 0600), 0);
  dialogs.answerMessage(IDOK);
  TForm1& damaged = Start({"bad.uvo"});
  EXPECT_NE(dialogs.shown().back().text.find(Path("bad.uvo").toStdString()), std::string::npos);
  EXPECT_TRUE(damaged.isVisible());
  EXPECT_TRUE(damaged.F1Book1 == damaged.BlankRecord());
  // The damaged file's name is not kept, so a later Save asks for a name and does not write over
  // that file.
  EXPECT_EQ(damaged.SaveName(), "");
  forms = {};
  TForm1& fifo = Start({"fifo"});
  EXPECT_TRUE(fifo.F1Book1 == fifo.BlankRecord());
  forms = {};

  // A name too long for the host is told, and nothing is kept of it.
  dialogs.answerMessage(IDOK);
  // 300 characters are more than the 255 bytes that a file name may usually have on Linux.
  TForm1& tooLong = Start({QString(300, u'x')});
  EXPECT_NE(dialogs.shown().back().text.find("too long"), std::string::npos);
  EXPECT_EQ(tooLong.SaveName(), "");
}

TEST_F(PatientFilesTest, ADownloadedRecordComesBackWholeFromItsFile) {
  DeviceClock clock;
  RunningSimulator device(audiometer_sim::Serving(audiometer_sim::DemonstrationDump()));
  TForm1& form = Start();
  form.Button4->click();
  // One answered request shows that the record came over the port and in a single download.
  ASSERT_EQ(device.requestsAnswered(), 1u);
  dialogs.answerSave(Path("downloaded").toStdString());
  form.Saveas1Click();
  // The file is read both as a workbook and as raw bytes: the first is compared with the form, the
  // second shows later whether saving again gives the same file.
  const TF1Book saved = ReadPatient("downloaded.uvo");
  const std::string bytes = ReadFile("downloaded.uvo");
  EXPECT_TRUE(form.F1Book1 == saved);

  form.New1Click();  // just saved: no question
  form.N11Click();

  EXPECT_TRUE(form.F1Book1 == saved);
  // The dump is decoded a second time without the form, so the loaded record is checked against
  // the device's data and not only against the form's own save.
  TF1Book decoded;
  WriteDumpToWorkbook(DemonstrationResult(), decoded);
  // The comparison starts at row 3, so the case history in row 1 and row 2 are left out.
  for (int row = 3; row <= 1636; ++row) {
    if (row == 315) continue;  // the "6cc" boxes of the form region
    for (int column = 1; column <= 60; ++column) {
      ASSERT_EQ(form.F1Book1.GetCellText(row, column), decoded.GetCellText(row, column)) << row << ", " << column;
    }
  }
  form.Save1Click();
  // Loading and saving without a change must reproduce the file, so nothing may be added, dropped
  // or rewritten on the way through the form.
  EXPECT_EQ(ReadFile("downloaded.uvo"), bytes) << "saved again, byte for byte";
  form.New1Click();
  EXPECT_TRUE(dialogs.shown().size() == 1u) << "only the save dialog was shown";
}

TEST_F(PatientFilesTest, ADownloadTheChartsStopOnKeepsItsNameAndNumber) {
  DeviceClock clock;
  // The right C0's offset index points past the samples the device wrote: the chart run stops at
  // its first curve, long before it would show the name and number.
  const auto dump = audiometer_sim::DumpBuilder()
                        .setText("name", "SMITH")
                        .setText("number", "0042")
                        .set("etf_right_c0.offset_index", 400)
                        .build();
  RunningSimulator device(audiometer_sim::Serving(dump));
  TForm1& form = Start();
  // The one answer is for the error message of the charts.
  dialogs.answerMessage(IDOK);
  form.Button4->click();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  // The charts read an empty cell where a number should stand, and the quotes in the message
  // enclose that empty text.
  EXPECT_EQ(dialogs.shown()[0].text, "'' is not a valid integer value");
  // The name and number must reach their fields apart from the chart run. If they did not, the
  // save below would write the empty fields over the downloaded name.
  EXPECT_EQ(formkit::ControlText(form, "Edit2"), "SMITH                   ");
  EXPECT_EQ(formkit::ControlText(form, "Edit11"), "0042");

  dialogs.answerSave(Path("stopped").toStdString());
  form.Saveas1Click();
  const TF1Book saved = ReadPatient("stopped.uvo");
  EXPECT_EQ(saved.GetCellText(1, 2), "SMITH                   ");
  EXPECT_EQ(saved.GetCellText(1, 11), "0042");

  form.New1Click();
  dialogs.answerMessage(IDOK);  // the charts stop again
  form.RecentItems[0]->trigger();
  // The three dialogs are the first chart error, the save dialog and the second chart error. New
  // asked nothing because the record had just been saved.
  EXPECT_EQ(dialogs.shown().size(), 3u);
  EXPECT_EQ(formkit::ControlText(form, "Edit2"), "SMITH                   ");
  EXPECT_EQ(formkit::ControlText(form, "Edit11"), "0042");
}

}  // namespace
}  // namespace uvo_test
