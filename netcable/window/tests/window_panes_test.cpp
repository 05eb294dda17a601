// The local pane of a window: listing, navigation, sorting, selection and its path box.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "formkit/canvas.h"
#include "formkit/vcl_colors.h"
#include "norvalis/list_view.h"
#include "norvalis/path_box.h"
#include "norvalis/status_bar.h"
#include "win32/files.h"
#include "window_fixture.h"

namespace norvalis {
namespace {

namespace fs = std::filesystem;
using testing::WindowTest;

class LocalPaneTest : public WindowTest {
 protected:
  // Makes the parent folders too, so a test needs Folder only for folders that stay empty or
  // matter by themselves.
  void Put(const std::string& windowsPath, std::size_t bytes) {
    const fs::path host = pc.hostPath(windowsPath);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << std::string(bytes, 'x');
  }
  void Folder(const std::string& windowsPath) { fs::create_directories(pc.hostPath(windowsPath)); }
  // Lists `path` in the local pane.
  void List(const std::string& path) {
    // The pane lists whatever LocalPath holds, so the path must be set before the call. Listing
    // builds the rows anew, so item indexes taken earlier no longer count.
    window().LocalPath = path;
    window().setfiles0();
  }
  std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    for (int i = 0; i < window().files->Count(); ++i) captions.push_back(window().files->Item(i).Caption.toStdString());
    return captions;
  }
  std::string Sub(int item, int index) { return window().files->Item(item).SubItems.value(index).toStdString(); }
  // Makes `settings` the test thread's machine until the test ends (after the window is gone).
  void UseMachine(const win32::MachineSettings& settings) {
    // Call this before Open, which plugs the cable into the machine current at that moment. The
    // machine must exist before the scope that makes it current.
    otherMachine = std::make_unique<win32::Machine>(settings);
    otherScope = std::make_unique<win32::MachineScope>(*otherMachine);
  }
  int IndexOf(const std::string& caption) {
    const auto captions = Captions();
    const auto found = std::find(captions.begin(), captions.end(), caption);
    return found == captions.end() ? -1 : static_cast<int>(found - captions.begin());
  }

  std::unique_ptr<win32::Machine> otherMachine;
  // Declared after the machine so that it is destroyed first: the scope ends while its machine
  // still exists. TearDown has already dropped the window by then.
  std::unique_ptr<win32::MachineScope> otherScope;
};

TEST_F(LocalPaneTest, AFolderListsFoldersThenFilesWithTheirTexts) {
  Folder("C:\\F\\Zeta");
  Folder("C:\\F\\alpha");
  Put("C:\\F\\b500.txt", 500);
  Put("C:\\F\\empty.dat", 0);
  Put("C:\\F\\Hidden.sys", 2048);
  Put("C:\\F\\locked.txt", 1);
  Put("C:\\F\\bad:name.txt", 10);  // a name Windows cannot hold
  ASSERT_TRUE(SetFileAttributesA("C:\\F\\Hidden.sys", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA("C:\\F\\locked.txt", FILE_ATTRIBUTE_READONLY));
  Open();
  List("C:\\F");
  EXPECT_EQ(window().LocalPath, "C:\\F\\");
  // Case does not count in the order, or "Zeta" would come before "alpha" and "Hidden.sys" before
  // "b500.txt". Hidden and read-only files are listed, while the name with a colon is left out.
  EXPECT_EQ(Captions(), (std::vector<std::string>{"alpha", "Zeta", "b500.txt", "empty.dat", "Hidden.sys", "locked.txt"}));
  struct Expected {
    const char* caption;
    const char* size;
    const char* kind;
    int image;
  };
  // Sizes round up to whole KB: 500 bytes show as 1 KB, and only an empty file shows 0 KB. A
  // folder has no size text.
  const Expected expected[] = {{"alpha", "", "dir", 0},          {"b500.txt", "1 KB", "file", 1},
                               {"empty.dat", "0 KB", "file", 1}, {"Hidden.sys", "2 KB", "file", 1}};
  const QRegularExpression time(R"(^\d{4}/\d{2}/\d{2}  \d{2}:\d{2}$)");
  for (const Expected& e : expected) {
    const int i = IndexOf(e.caption);
    ASSERT_GE(i, 0) << e.caption;
    EXPECT_EQ(Sub(i, 0), e.size) << e.caption;
    EXPECT_TRUE(time.match(QString::fromStdString(Sub(i, 1))).hasMatch()) << Sub(i, 1);
    EXPECT_EQ(Sub(i, 2), e.kind) << e.caption;
    EXPECT_EQ(Sub(i, 3), std::string("C:\\F\\") + e.caption);
    EXPECT_EQ(window().files->Item(i).ImageIndex, e.image) << e.caption;
  }
  EXPECT_EQ(window().StatusBar1->PanelText(0), "6 Object(s)");
  // 2549 / 1024 is 2.489. The 10 bytes of the file left out of the list are not counted either, as
  // they would make it 2.50.
  EXPECT_EQ(window().StatusBar1->PanelText(1), "2.49 KByte");  // 500 + 0 + 2048 + 1 bytes
  EXPECT_EQ(window().files->ViewStyle(), TViewStyle::vsReport);
  EXPECT_TRUE(window().SpeedButton8->isEnabled());
}

TEST_F(LocalPaneTest, AnUnreadableFolderListsNothing) {
  Open();
  // No answer is scripted, so the folder has to come up empty without a message box.
  List("C:\\NotThere\\");
  EXPECT_EQ(window().files->Count(), 0);
  EXPECT_EQ(window().StatusBar1->PanelText(0), "0 Object(s)");
}

TEST_F(LocalPaneTest, BackGoesOneLevelUpAndFromARootToTheDrives) {
  Folder("C:\\A\\B");
  Open();
  // The last row has no level above it and is no drive root either, yet it still leads to the
  // drive list. The checks after the loop rely on the final row ending there.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\A\\B\\", "C:\\A\\"}, {"C:\\A\\", "C:\\"}, {"C:\\", "Drives"}, {"x\\", "Drives"}};
  for (const auto& [from, to] : cases) {
    List(from);
    window().SpeedButton8Click();
    EXPECT_EQ(window().LocalPath, to) << from;
  }
  EXPECT_FALSE(window().SpeedButton8->isEnabled());
  EXPECT_EQ(window().StatusBar1->PanelText(1), "");
}

TEST_F(LocalPaneTest, OpeningEntersFoldersAndDrivesAndRefusesAMissingRoot) {
  Folder("C:\\A\\Inner");
  Put("C:\\A\\file.txt", 3);
  Open();
  List("C:\\A\\");
  // Selected only after the listing, since the index comes from the rows just built.
  window().files->SetSelected(IndexOf("Inner"), true);
  window().filesKeyUp(39);  // the right arrow opens as a double-click does
  EXPECT_EQ(window().LocalPath, "C:\\A\\Inner\\");

  List("C:\\A\\");
  window().files->SetSelected(IndexOf("file.txt"), true);
  window().filesDblClick();
  EXPECT_EQ(window().LocalPath, "C:\\A\\");  // a file only shows its information

  List("Drives");
  ASSERT_GE(window().files->Count(), 1);
  // Index 2 stands for drive C, counting from A as 0. The caption is taken from the cache because
  // it depends on the machine.
  const int drive = IndexOf(window().LocalDriveCache[2].DisplayName);
  ASSERT_GE(drive, 0);
  // Drive rows have one more text than file rows, so the kind is at 3 and the path at 4, where a
  // file row has them at 2 and 3.
  EXPECT_EQ(Sub(drive, 3), "drive");
  EXPECT_EQ(Sub(drive, 4), "C:\\");
  window().files->SetSelected(drive, true);
  window().filesDblClick();
  EXPECT_EQ(window().LocalPath, "C:\\");

  List("Drives");
  // A row made by hand in the drive layout, whose root no drive of this machine answers to.
  window().files->Add({"Gone (Q:)", 0, {"Local Drive", "", "", "drive", "Q:\\"}});
  // Leaves the new row as the only selected one, so that the double-click cannot open another
  // drive.
  window().files->ClearSelection();
  window().files->SetSelected(window().files->Count() - 1, true);
  dialogs.answerMessage(IDOK);
  window().filesDblClick();
  EXPECT_EQ(dialogs.shown().back().text, "No Access to Gone (Q:) .");
  EXPECT_EQ(dialogs.shown().back().caption, "Host Bridge Norvalis");
  EXPECT_EQ(window().LocalPath, "Drives");

  // Nothing selected: nothing opens, and a click takes no path.
  window().files->ClearSelection();
  // A marker text: if the click took a path from somewhere, the label would no longer read "kept".
  window().fLabel1->setText("kept");
  window().filesDblClick();
  window().filesClick();
  EXPECT_EQ(window().LocalPath, "Drives");
  EXPECT_EQ(window().fLabel1->text(), "kept");
}

TEST_F(LocalPaneTest, DrivesShowTypesAndSizesButNoneForAAndB) {
  // Starts from a copy of the usual settings, so drive C stays as it was and only A and D are
  // added.
  win32::MachineSettings settings = pc.settings();
  settings.name = "PC-D";
  settings.dataFolder = pc.folder() / "data-d";
  settings.drives['A'] = pc.folder() / "floppy";
  settings.driveTypes['A'] = DRIVE_REMOVABLE;
  settings.drives['D'] = pc.folder() / "cd";
  settings.driveTypes['D'] = DRIVE_CDROM;
  fs::create_directories(pc.folder() / "floppy");
  fs::create_directories(pc.folder() / "cd");
  UseMachine(settings);
  Open();
  List("Drives");
  ASSERT_EQ(window().files->Count(), 3);
  const std::pair<const char*, const char*> types[] = {{"Floppy Disk", "A:\\"}, {"Local Drive", "C:\\"}, {"CD-Rom Drive", "D:\\"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Sub(i, 0), types[i].first);
    EXPECT_EQ(Sub(i, 4), types[i].second);
    // Only row 0, the floppy, may have empty size texts. The comparison also fails if C or D lacks
    // one.
    EXPECT_EQ(Sub(i, 1).empty(), i == 0) << i;
    EXPECT_EQ(Sub(i, 2).empty(), i == 0) << i;
  }
  EXPECT_EQ(window().StatusBar1->PanelText(0), "3 Object(s)");
  // The drive list has four columns, so switching between drives and folders has to rebuild the
  // headers.
  EXPECT_EQ(window().files->Columns().size(), 4u);
  window().files->SetSelected(0, true);
  window().filesColumnClick(0);  // no sorting on the drive list
  EXPECT_EQ(Sub(0, 4), "A:\\");
}

TEST_F(LocalPaneTest, HeadersSortAscendingEveryTime) {
  Folder("C:\\S\\folder");
  // 10 KB and 9 KB are chosen because sorting them as text would put "10 KB" before "9 KB".
  Put("C:\\S\\ten.bin", 10 * 1024);
  Put("C:\\S\\nine.bin", 9 * 1024);
  Put("C:\\S\\a.txt", 1);
  // Sets the times apart by whole days: ten.bin is two days old, a.txt one, and the folder and
  // nine.bin are new.
  fs::last_write_time(pc.hostPath("C:\\S\\ten.bin"), fs::file_time_type::clock::now() - std::chrono::hours(48));
  fs::last_write_time(pc.hostPath("C:\\S\\a.txt"), fs::file_time_type::clock::now() - std::chrono::hours(24));
  Open();
  List("C:\\S\\");
  const std::vector<std::string> byName = {"folder", "a.txt", "nine.bin", "ten.bin"};
  EXPECT_EQ(Captions(), byName);
  window().files->SetSelected(IndexOf("ten.bin"), true);
  // The second click on the same header must give the same order again, not the reverse.
  for (int twice = 0; twice < 2; ++twice) {
    window().filesColumnClick(1);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"folder", "a.txt", "nine.bin", "ten.bin"}));
  }
  window().filesColumnClick(2);  // oldest first; equal times by name
  // Under this header the folder is not kept on top: it takes its place by its own time, after two
  // older files.
  EXPECT_EQ(Captions(), (std::vector<std::string>{"ten.bin", "a.txt", "folder", "nine.bin"}));
  window().filesColumnClick(0);
  EXPECT_EQ(Captions(), byName);
  // The selection follows its item.
  EXPECT_EQ(window().files->SelectedIndexes(), std::vector<int>{IndexOf("ten.bin")});
}

TEST_F(LocalPaneTest, EnteringAPaneHighlightsItAndClearsTheOtherSelection) {
  Put("C:\\P\\x.txt", 1);
  Open();
  List("C:\\P\\");
  // No peer is there to list anything, so the remote row and the enabled state are set by hand.
  window().ListView2->Add({"remote.txt", 1, {"1 KB", "", "file", "c:\\remote.txt"}});
  window().ListView2->setEnabled(true);
  window().files->SetSelected(0, true);
  EXPECT_EQ(window().StatusBar1->PanelText(2), "1 Objects Selected");
  EXPECT_FALSE(window().Button4->isEnabled());  // no link: nothing can be sent
  window().Panel2Enter();
  EXPECT_FALSE(window().LocalPaneActive);
  // Entering the remote pane drops the local selection, so the two panes do not both keep one.
  EXPECT_EQ(window().files->SelCount(), 0);
  EXPECT_EQ(window().StatusBar1->PanelText(2), "0 Objects Selected");
  EXPECT_EQ(window().Panel8->palette().color(QPalette::Window), formkit::FromTColor(clHighlight));
  window().ListView2->SetSelected(0, true);
  window().Panel1Enter();
  EXPECT_TRUE(window().LocalPaneActive);
  EXPECT_EQ(window().ListView2->SelCount(), 0);
  EXPECT_EQ(window().Panel7->palette().color(QPalette::Window), formkit::FromTColor(clHighlight));
  EXPECT_EQ(window().Panel8->palette().color(QPalette::Window), formkit::FromTColor(formkit::clBtnFace));

  // As when the peer answers. With no peer on the cable, a ping under way when it is set may clear
  // it again; the connector pings no more once it sees the link up.
  ASSERT_TRUE(suite::PumpUntil([&] {
    window().engine()->LinkUp = true;
    // The buttons follow selection changes, so the row is deselected and selected again on every
    // try to have them read the flag.
    window().files->SetSelected(0, false);
    window().files->SetSelected(0, true);
    return window().Button4->isEnabled();
  }));
  EXPECT_TRUE(window().SpeedButton6->isEnabled());
  EXPECT_TRUE(window().EditCopyItem->isEnabled());
  window().files->ClearSelection();
  // The link is still up here, so it is the missing selection alone that disables the button.
  EXPECT_FALSE(window().Button4->isEnabled());
}

TEST_F(LocalPaneTest, ThePathBoxFollowsThePaneAndDrawsEachLevel) {
  Folder("C:\\A\\B");
  Open();
  List("C:\\A\\B\\");
  TPathBox& box = *window().ComboBox1;
  // One entry for the drive list, one for the drive and one for each folder on the way down:
  // Drives, C:, A and B.
  ASSERT_EQ(box.count(), 4);
  EXPECT_EQ(box.itemText(3), "T3:C:\\A\\B\\");
  EXPECT_EQ(box.currentIndex(), 3);
  // Entry 1 is left out because a drive's caption depends on the machine. The last loop at least
  // draws it.
  const std::pair<int, std::string> drawn[] = {{0, "Drives"}, {2, "A"}, {3, "B"}};
  for (const auto& [index, text] : drawn) {
    QImage image(177, 22, QImage::Format_ARGB32_Premultiplied);
    formkit::RecordingCanvas canvas(&image);
    window().ComboBox1DrawItem(canvas, index, QRect(0, 0, 177, 22), index == 3);
    const auto& lines = canvas.Recorded();
    // With the list closed there is no indent: levels 2 and 3 have their text at 20 just as level
    // 0 does. The text drawn is only the last part of the path, not the entry's whole text.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TextOut 20,2 \"" + text + "\""), lines.end()) << index;
    // Only the start of the record is compared, which fixes the place and size of the picture and
    // leaves its other details open.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("DrawTransparent 2,2 16x16", 0) == 0; }),
              lines.end())
        << index;
  }
  // Dropped down, each level is indented by 8 pixels a level.
  box.showPopup();
  ASSERT_TRUE(box.DroppedDown());
  // Level 2 starts at 2 * 8 = 16 and level 3 at 24. The text comes 20 further right, at 36 and 44.
  for (const auto& [index, left] : {std::pair{2, 16}, std::pair{3, 24}}) {
    formkit::RecordingCanvas canvas;
    window().ComboBox1DrawItem(canvas, index, QRect(0, 0, 177, 22), false);
    const auto& lines = canvas.Recorded();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "TextOut " + std::to_string(left + 20) + ",2 \"" + (index == 2 ? "A" : "B") + "\""),
              lines.end())
        << index;
  }
  box.hidePopup();
  // Every entry draws, the drive too.
  for (int index = 0; index < box.count(); ++index) {
    QImage image(177, 22, QImage::Format_ARGB32_Premultiplied);
    formkit::Canvas canvas(&image);
    window().ComboBox1DrawItem(canvas, index, QRect(0, 0, 177, 22), false);
  }
  // Entries 2 and 3 were drawn three times by now, so a size of 4 shows that drawing an entry
  // again adds nothing to the cache.
  EXPECT_EQ(window().ComboDrawCache1.size(), 4u);
}

TEST_F(LocalPaneTest, ChoosingAPathBoxEntryMovesThePaneOrSaysNoAccess) {
  Folder("C:\\A\\B");
  Put("C:\\A\\first.txt", 1);
  Open();
  List("C:\\A\\B\\");
  TPathBox& box = *window().ComboBox1;
  box.setCurrentIndex(2);  // the entry of the level above
  // Called by hand after the index is set, the way a user's choice would reach the window.
  window().ComboBox1Change();
  EXPECT_EQ(window().LocalPath, "C:\\A\\");
  // The move selects the first row, which is the folder B, as folders come before first.txt.
  EXPECT_EQ(window().files->SelectedIndexes(), std::vector<int>{0});
  EXPECT_EQ(box.itemText(box.currentIndex()), "T2:C:\\A\\");

  fs::remove_all(pc.hostPath("C:\\A\\B"));
  box.setItemText(1, "1:C:\\A\\B\\");  // an entry whose folder is gone meanwhile
  box.setCurrentIndex(1);
  dialogs.answerMessage(IDOK);
  window().ComboBox1Change();
  EXPECT_EQ(dialogs.shown().back().text, "No Access to C:\\A\\B\\ .");
  EXPECT_EQ(window().LocalPath, "C:\\A\\");
  // The altered entry must not stay current after the refusal: the box again shows the folder the
  // pane is still in.
  EXPECT_EQ(box.itemText(box.currentIndex()), "T2:C:\\A\\");  // rebuilt from the path

  box.setCurrentIndex(0);
  window().ComboBox1Change();
  EXPECT_EQ(window().LocalPath, "Drives");
}

TEST_F(LocalPaneTest, ASparseFiveGigabyteFileShowsItsWholeSize) {
  Folder("C:\\Big");
  std::ofstream(pc.hostPath("C:\\Big\\huge.img")).close();
  // Growing the file this way sets its length without writing 5 GB of data.
  fs::resize_file(pc.hostPath("C:\\Big\\huge.img"), 5ull << 30);
  Open();
  List("C:\\Big\\");
  ASSERT_EQ(window().files->Count(), 1);
  // 5 * 1024 * 1024 is 5242880. The size in bytes needs more than 32 bits, so a cut-off value
  // would show here.
  EXPECT_EQ(Sub(0, 0), "5242880 KB");
  // 5120 MB are written with three significant digits, which turns the number into exponent form.
  EXPECT_EQ(window().StatusBar1->PanelText(1), "5.12E+03 MByte");
}

}  // namespace
}  // namespace norvalis
