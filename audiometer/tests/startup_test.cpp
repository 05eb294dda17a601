// Start-up and end of Uvo: the window, the work files, the settings file, help.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QTabWidget>

#include "design_pictures.h"
#include "testing/child_process.h"
#include "etf2_captions.h"
#include "formkit/control_access.h"
#include "uvo_fixture.h"
#include "uvo_title.h"
#include "win32/host_paths.h"
#include "win32/shell.h"

namespace uvo_test {
namespace {

const char* const kWorkFiles[] = {"ARL.bmp", "ARL2.bmp", "BRL.bmp", "CRL.bmp", "DRL.bmp", "NORM.UVO"};

// A settings file as a clinic writes it by hand.
std::string SettingsFile(const std::string& cells) { return "WORKBOOK 1 2\n" + cells + "END\n"; }

// Masks out the one attribute bit. By Win32 convention a missing file reports all bits set and
// would count as hidden, so callers check for existence as well.
bool Hidden(const fs::path& path) { return (win32::HostGetFileAttributes(path) & FILE_ATTRIBUTE_HIDDEN) != 0; }

TEST_F(UvoTest, StartInAnEmptyFolderShowsTheDesign) {
  TForm1& form = Start();
  EXPECT_EQ(form.Caption(), QStringLiteral("Uvo (Alfa3.4)"));
  EXPECT_EQ(uvo::ApplicationTitle(), QStringLiteral("Uvo"));
  EXPECT_EQ(form.centralWidget()->size(), QSize(889, 625));
  // The folder ends with a slash, so a file name can be appended to it directly.
  EXPECT_EQ(form.AppDir, Q(work) + "/");

  // Listed in tab order, which doesn't follow the numbers in the object names: TabSheet9 comes
  // third and TabSheet7 last.
  const std::pair<const char*, const char*> pages[] = {
      {"TabSheet1", "Case History"}, {"TabSheet2", "Tympangram"},          {"TabSheet9", "Acoustic Reflex"},
      {"TabSheet4", "E.T.F"},        {"TabSheet6", "E.T.F. Result"},       {"TabSheet5", "E.T.F. 2"},
      {"TabSheet8", "E.T.F. 2 Result"}, {"TabSheet7", "Screening Audiogram"}};
  // Has to stop the test on a mismatch, because QTabWidget::widget returns null for an index past
  // the last page and the loop dereferences it.
  ASSERT_EQ(form.PageControl1->count(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(form.PageControl1->widget(i)->objectName(), pages[i].first);
    EXPECT_EQ(form.PageControl1->tabText(i), pages[i].second);
  }
  EXPECT_EQ(form.PageControl1->currentWidget()->objectName(), "TabSheet1");

  const struct {
    const char* item;
    const char* caption;
    const char* shortcut;
  } menu[] = {
      {"File1", "File", ""},         {"New1", "New", "Ctrl+N"},           {"Open1", "Open", "Ctrl+O"},
      {"Save1", "Save", "Ctrl+S"},   {"Saveas1", "Save as", ""},          {"RecentFile1", "Recent File", ""},
      {"N11", "", ""},               {"N41", "", ""},                     {"Form1Print1", "Form1 Print", ""},
      {"Form4Print1", "Form4 Print", ""}, {"PrintSetup1", "Print Setup", "Ctrl+P"}, {"Exit1", "Exit", ""},
      {"Option1", "Option", ""},     {"N1", "Select Print Page", ""},     {"N2", "Tester Name", ""},
      {"N3", "Clinic Name", ""},     {"N4", "Clinic Telephone", ""},      {"View1", "View", ""},
      {"Help1", "Help", "F1"},
  };
  // An empty shortcut string makes an empty QKeySequence, so these rows also prove that the item
  // has no shortcut. Captions go through MenuCaption, which gives the text without the doubling of
  // ampersands that Qt needs.
  for (const auto& m : menu) {
    auto* action = form.findChild<QAction*>(m.item);
    ASSERT_NE(action, nullptr) << m.item;
    EXPECT_EQ(formkit::MenuCaption(*action), m.caption) << m.item;
    EXPECT_EQ(action->shortcut(), QKeySequence(m.shortcut)) << m.item;
  }

  EXPECT_EQ(formkit::ControlText(form, "Label148"), "Please Enter Name");
  EXPECT_EQ(formkit::ControlText(form, "Label151"), "Please Enter Name");
  for (std::string_view caption : uvo::kEtf2TagCaptions) EXPECT_EQ(formkit::ControlText(form, caption), "") << caption;
  EXPECT_TRUE(form.isVisible());
  // Start shows the main form alone; the others exist from the beginning but stay hidden.
  for (QWidget* other : forms.all()) {
    if (other != &form) {
      EXPECT_FALSE(other->isVisible()) << other->objectName().toStdString();
    }
  }
}

// Creation order is read from forms.all(), and the global form pointers must refer to the same
// objects that the forms structure owns, not to copies.
TEST_F(UvoTest, FormsAreCreatedInOrderAndPublished) {
  Start();
  const char* names[] = {"Form1", "Form3", "Print2", "Print3", "Print4", "Form7"};
  const auto all = forms.all();
  ASSERT_EQ(all.size(), 6u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->objectName(), names[i]);
  EXPECT_EQ(Form1, forms.form1.get());
  EXPECT_EQ(Form3, forms.form3.get());
  EXPECT_EQ(Print2, forms.print2.get());
  EXPECT_EQ(Print4, forms.print4.get());
  EXPECT_EQ(Form7, forms.form7.get());
}

TEST_F(UvoTest, WorkFilesExistHiddenWhileRunningAndGoAtTheEnd) {
  TForm1& form = Start();
  for (const char* name : kWorkFiles) {
    EXPECT_TRUE(win32::HostFileExists(Work(name))) << name;
    EXPECT_TRUE(Hidden(Work(name))) << name;
  }
  // NORM.UVO is an ordinary workbook on disk. Starting type at 0 shows that the 2 checked below
  // really came from the read.
  TF1Book blank;
  short type = 0;
  blank.ReadWorkbook(Q(Work("NORM.UVO")), type);
  TF1Book expected;
  // The title in cell 1,1 is the whole content of a blank record; comparing entire books catches
  // any extra cell.
  expected.SetCellText(1, 1, QStringLiteral("Uvo (Alfa3.4)"));
  EXPECT_EQ(blank, expected);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(form.BlankRecord(), expected);

  // Closing removes the work files but writes uvoset.ini, even though this test never supplied
  // one. With nothing set, the result reads back as an empty workbook and isn't hidden.
  Close();
  EXPECT_FALSE(form.isVisible());
  for (const char* name : kWorkFiles) EXPECT_FALSE(fs::exists(Work(name))) << name;
  ASSERT_TRUE(win32::HostFileExists(Work("uvoset.ini")));
  EXPECT_FALSE(Hidden(Work("uvoset.ini")));
  TF1Book settings;
  settings.ReadWorkbook(Q(Work("uvoset.ini")), type);
  EXPECT_EQ(settings, TF1Book());
}

// Occupies the work file names with garbage, a folder, a hidden read-only file and a name that
// differs only in case. The forms must still show the built-in pictures, so nothing may be loaded
// from what lies on disk.
TEST_F(UvoTest, LeftOverWorkFilesOfAnyKindChangeNothing) {
  for (const char* name : {"ARL2.bmp", "BRL.bmp", "CRL.bmp", "DRL.bmp", "NORM.UVO", "ARL2.BMP"}) WriteFile(name, "garbage");
  // A folder under this name can't be overwritten like a file, so the Arl picture checked below
  // has to be right without its file.
  fs::create_directory(Work("ARL.bmp"));
  win32::HostSetFileAttributes(Work("BRL.bmp"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  TForm1& form = Start();

  const auto& d = uvo::Designs();
  // Takes the picture by value, so drawing the word changes a copy and the shared design stays
  // blank for the later comparisons.
  auto withWord = [](formkit::Picture picture, const formkit::Picture& word, int x, int y) {
    picture.Draw(x, y, word);
    return picture;
  };
  const formkit::Picture right6 = withWord(d.tympanogram6ml, d.rightWord, 160, 0);
  const formkit::Picture left6 = withWord(d.tympanogram6ml, d.leftWord, 160, 0);
  // Sides don't follow odd and even numbers: 2, 5, 7 and 9 carry the right word, 3, 4, 6 and 8 the
  // left one. The last four entries have no word drawn on them.
  const std::pair<int, formkit::Picture> expected[] = {
      {2, right6}, {3, left6}, {5, right6}, {4, left6},
      {7, withWord(d.etf2Grid, d.rightWord, 127, 10)}, {6, withWord(d.etf2Grid, d.leftWord, 127, 10)},
      {9, withWord(d.audiogramGrid, d.rightWord, 150, 0)}, {8, withWord(d.audiogramGrid, d.leftWord, 150, 0)},
      {15, d.reflexCell}, {16, d.reflexCell}, {42, d.reflexCell}, {1, d.logo}};
  for (const auto& [n, picture] : expected) EXPECT_TRUE(form.Images[n]->picture() == picture) << "Image" << n;

  // Blank pictures are the bare designs, without the side word that the images on the form carry.
  const std::pair<uvo::WorkBitmap, const formkit::Picture*> blanks[] = {
      {uvo::WorkBitmap::Arl, &d.tympanogram3ml}, {uvo::WorkBitmap::Arl2, &d.tympanogram6ml},
      {uvo::WorkBitmap::Brl, &d.etf2Grid}, {uvo::WorkBitmap::Crl, &d.audiogramGrid}, {uvo::WorkBitmap::Drl, &d.reflexCell}};
  for (const auto& [bitmap, picture] : blanks) EXPECT_TRUE(form.BlankPicture(bitmap) == *picture);
  // The folder is left in place, while the garbage in NORM.UVO has been replaced.
  EXPECT_TRUE(fs::is_directory(Work("ARL.bmp")));
  EXPECT_NE(ReadFile("NORM.UVO"), "garbage");
}

TEST_F(UvoTest, BlankPicturesAndTemplateStayInMemoryWhateverHappensToTheFiles) {
  // A pointer rather than a reference, because the form is created inside the block but used after
  // file writes work again.
  TForm1* first = nullptr;
  {
    FileWritesFail readOnlyLike;  // the folder takes no file at all
    first = &Start();
  }
  for (const char* name : kWorkFiles) EXPECT_FALSE(fs::exists(Work(name))) << name;
  EXPECT_TRUE(first->BlankPicture(uvo::WorkBitmap::Arl2) == uvo::Designs().tympanogram6ml);

  // A second copy in the same folder, closed first, takes the files with it.
  uvo::UvoForms second = uvo::CreateForms({});
  second.form1->Show();
  second.form1->close();
  for (const char* name : kWorkFiles) EXPECT_FALSE(fs::exists(Work(name))) << name;
  EXPECT_TRUE(first->BlankPicture(uvo::WorkBitmap::Drl) == uvo::Designs().reflexCell);
  EXPECT_EQ(first->BlankRecord().GetCellText(1, 1), QStringLiteral("Uvo (Alfa3.4)"));
}

TEST_F(UvoTest, PreparedSettingsFillTheLabelsRecentItemsAndLogo) {
  formkit::Picture logo(30, 20, Qt::blue);
  logo.SaveToBmp(Q(Work("clinic logo.bmp")));
  // Each line is row, column, text. Row 1 holds the clinic name, telephone and logo path, row 2
  // the recent files. The doubled backslash puts a backslash and a t into the file, which the
  // reader turns into a tab. Column 3 of row 2 is missing on purpose.
  WriteFile("uvoset.ini", SettingsFile("1 1 Ear & Nose\\tClinic [*]\n1 2 555 [*] 0100\n1 3 " + Work("clinic logo.bmp").string() +
                                       "\n2 1 /p/a&b.uvo\n2 2 /p/tab\\there.uvo\n2 4 /p/[*].uvo\n2 5 /p/pushed out.uvo\n"));
  TForm1& form = Start();
  EXPECT_EQ(formkit::ControlText(form, "Label148"), QStringLiteral("Ear & Nose\tClinic [*]"));
  EXPECT_EQ(form.findChild<QLabel*>("Label148")->textFormat(), Qt::PlainText);
  EXPECT_EQ(formkit::ControlText(form, "Label151"), QStringLiteral("555 [*] 0100"));
  // The gap at column 3 stays an empty third item; the fourth name doesn't move up to fill it.
  const QString recent[] = {"/p/a&b.uvo", "/p/tab\there.uvo", "", "/p/[*].uvo"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(formkit::MenuCaption(*form.RecentItems[i]), recent[i]) << i;
  EXPECT_EQ(form.RecentItems[0]->text(), QStringLiteral("/p/a&&b.uvo"));  // no mnemonic
  EXPECT_FALSE(form.RecentItems[1]->text().contains(QChar(u'\t')));      // no shortcut column
  // The picture keeps its own 30 x 20 pixels; stretching affects the display, not the stored
  // picture.
  EXPECT_TRUE(form.Images[1]->picture() == logo);
  EXPECT_EQ(form.Images[1]->size(), QSize(73, 41));  // the picture is stretched into the box
  EXPECT_TRUE(form.Images[1]->stretch());

  Close();  // the settings go back unchanged, the unshown fifth name too
  TF1Book settings;
  short type = 0;
  settings.ReadWorkbook(Q(Work("uvoset.ini")), type);
  EXPECT_EQ(settings.GetCellText(2, 5), QStringLiteral("/p/pushed out.uvo"));
  EXPECT_EQ(settings.GetCellText(1, 1), QStringLiteral("Ear & Nose\tClinic [*]"));
}

TEST_F(UvoTest, UnfitLogoIsRefusedWithItsNameAndTheDesignPictureStays) {
  // A bitmap header that claims 5000 x 5000 pixels: refused before anything is decoded.
  std::string huge = "BM" + std::string(12, '\0');
  // The explicit length 16 is needed because the literal contains zero bytes, and a plain
  // conversion would stop at the first one. The header adds up to 14 + 16 + 24 = 54 bytes, the
  // same value that is stored at offset 10 as the start of the pixel data.
  huge += std::string("\x28\0\0\0\x88\x13\0\0\x88\x13\0\0\x01\0\x18\0", 16) + std::string(24, '\0');
  huge[10] = 54;
  std::string vast = huge;  // 100,000 x 100,000
  // Overwrites width and height, four bytes each from offset 18, and leaves the rest of the header
  // as it was.
  vast.replace(18, 8, std::string("\xA0\x86\x01\0\xA0\x86\x01\0", 8));
  fs::create_directory(Work("logo folder"));
  const struct {
    std::string name;
    std::string bytes;
    const char* reason;
  } cases[] = {{"logo folder", "", "not a regular file"},
               {"logo.txt", "just some text", "not a picture"},
               {"huge.bmp", huge, "more than"},
               {"vast.bmp", vast, "it is not shown"}};  // Qt refuses such a header itself
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty bytes mark the folder case: the folder already exists, so no file is written.
    if (!c.bytes.empty()) WriteFile(c.name, c.bytes);
    WriteFile("uvoset.ini", SettingsFile("1 3 " + Work(c.name).string() + "\n"));
    // A new script for each case starts with an empty list, so exactly one message is expected
    // each time. The answer is queued before Start because the message appears during it.
    ui::DialogScript script;
    script.answerMessage(IDOK);
    TForm1& form = Start();
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_NE(script.shown()[0].text.find(Work(c.name).string()), std::string::npos);
    EXPECT_NE(script.shown()[0].text.find(c.reason), std::string::npos) << script.shown()[0].text;
    EXPECT_TRUE(form.Images[1]->picture() == uvo::Designs().logo);
    // Destroys the forms before the next round starts new ones; the form reference is dangling
    // from here on.
    forms = {};
    fs::remove(Work("uvoset.ini"));
  }
}

// The damage sits in the END line, yet the readable clinic name above it isn't used either: the
// file is rejected as a whole, kept byte for byte under a new name, and the program starts with
// empty settings.
TEST_F(UvoTest, DamagedSettingsAreSetAsideAndTheStartGoesOn) {
  const std::string damaged = "WORKBOOK 1 2\n1 1 Clinic\nEND 1 00000000\n";
  WriteFile("uvoset.ini", damaged);
  dialogs.answerMessage(IDOK);
  TForm1& form = Start();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_NE(dialogs.shown()[0].text.find(Work("uvoset.ini").string()), std::string::npos);
  EXPECT_EQ(dialogs.shown()[0].caption, "Uvo");
  EXPECT_EQ(formkit::ControlText(form, "Label148"), "Please Enter Name");
  EXPECT_EQ(form.F1Book2, TF1Book());
  EXPECT_EQ(ReadFile("uvoset.ini.damaged"), damaged);

  // A later save must create a new uvoset.ini and leave the set-aside copy untouched.
  form.F1Book2.SetCellText(1, 1, QStringLiteral("New Clinic"));
  Close();
  EXPECT_EQ(ReadFile("uvoset.ini.damaged"), damaged);
  TF1Book settings;
  short type = 0;
  settings.ReadWorkbook(Q(Work("uvoset.ini")), type);
  EXPECT_EQ(settings.GetCellText(1, 1), QStringLiteral("New Clinic"));
}

TEST_F(UvoTest, FailedSettingsWriteIsShownAndTheEndGoesOn) {
  WriteFile("uvoset.ini", SettingsFile("1 1 Kept Clinic\n"));
  const std::string old = ReadFile("uvoset.ini");
  TForm1& form = Start();
  form.F1Book2.SetCellText(1, 1, QStringLiteral("Changed"));
  dialogs.answerMessage(IDOK);
  {
    // Covers just the closing, so the start ran normally. The failed write must leave the old
    // settings complete, and the form still closes and its work files still go.
    FileWritesFail full;
    Close();
  }
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_NE(dialogs.shown()[0].text.find("uvoset.ini"), std::string::npos);
  EXPECT_EQ(dialogs.shown()[0].icon, ui::Icon::Error);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(ReadFile("uvoset.ini"), old);
  for (const char* name : kWorkFiles) EXPECT_FALSE(fs::exists(Work(name))) << name;
}

TEST_F(UvoTest, HelpOpensTheHelpFileOrSaysItIsMissing) {
  TForm1& form = Start();
  // Recorded calls are shared state, so they are emptied before the test relies on finding none.
  win32::clearRecordedShellCalls();
  dialogs.answerMessage(IDOK);
  form.Help1Click();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_NE(dialogs.shown()[0].text.find(Work("uvo.hlp").string() + " is missing"), std::string::npos);
  EXPECT_TRUE(win32::recordedShellCalls().empty());

  WriteFile("uvo.hlp", "help");
  // The first call went straight to the handler; this one goes through the menu action and so also
  // proves that the two are connected.
  form.findChild<QAction*>("Help1")->trigger();
  const auto calls = win32::recordedShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "open");
  // The shell receives the Windows form of the path, not the host path the test wrote to.
  EXPECT_EQ(calls[0].file, "C:\\work\\uvo.hlp");
  EXPECT_EQ(dialogs.shown().size(), 1u);
}

// Needs no fixture: it runs the built program as a child process and checks its exit code and
// output.
TEST(UvoProgram, HelpTellsHowToStartIt) {
  suite::ChildOptions options;
  options.args = {"--help"};
  const suite::ChildResult result = suite::RunChild(suite::ProgramPath("Uvo"), options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("usage: Uvo [patient-file]"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace uvo_test
