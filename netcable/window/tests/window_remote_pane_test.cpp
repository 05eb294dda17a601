// The remote pane of a window, filled by the peer's remote commands: an engine on another machine
// serves them over a real cable.
#include <gtest/gtest.h>

#include <QTimer>
#include <QToolButton>
#include <bitset>
#include <filesystem>
#include <fstream>
#include <set>

#include "cablelib/memory_cable.h"
#include "command_rig.h"
#include "norvalis/list_view.h"
#include "norvalis/path_box.h"
#include "norvalis/status_bar.h"
#include "window_fixture.h"
#include "window_peer.h"
#include "win32/files.h"

namespace norvalis {
namespace {

namespace fs = std::filesystem;

// Each test calls Connect before it touches the peer or the remote pane, since peer is empty until
// then.
class RemotePaneTest : public testing::WindowTest {
 protected:
  // The window on end 0 and the serving peer on end 1, both up.
  void Connect() {
    Open(cable->End(0));
    peer = std::make_unique<testing::ServingPeer>(cable->End(1));
    // The window's own readiness is only half of it: the peer must also have counted
    // noteStatusCleared, so a test starts with both ends past the handshake.
    ASSERT_TRUE(suite::PumpUntil([&] { return window().ListView2->isEnabled() && window().StatusLine->SimpleText().isEmpty() &&
                                              peer->pc().Count(noteStatusCleared) > 0; },
                                 testing::kBound));
  }
  void TearDown() override {
    forms.reset();
    peer.reset();
  }
  fs::path PeerC() { return testing::DriveC(peer->pc()); }
  // Callers read the pane as soon as this returns, so setfiles has to finish the listing before it
  // comes back, even though timers fire while it waits.
  void ListRemote(const std::string& path) {
    window().RemotePath = path;
    window().setfiles();
  }
  std::multiset<std::string> RemoteCaptions() {
    // A multiset keeps an entry that the pane shows twice, which a set would hide.
    std::multiset<std::string> captions;
    for (int i = 0; i < window().ListView2->Count(); ++i) captions.insert(window().ListView2->Item(i).Caption.toStdString());
    return captions;
  }

  std::unique_ptr<testing::ServingPeer> peer;
};

TEST_F(RemotePaneTest, TheHandshakeListsThePeersDrivesThenItsDriveC) {
  Connect();
  EXPECT_EQ(window().RemotePath, "c:\\");
  EXPECT_EQ(window().RemoteDriveMask, peer->pc().machine().logicalDrives());
  EXPECT_TRUE(window().Remote1->isEnabled());
  EXPECT_TRUE(window().ConnectRemote1->isEnabled());
  EXPECT_TRUE(window().SpeedButton9->isEnabled());
  EXPECT_EQ(window().ListView2->Columns().size(), 3u);
  EXPECT_EQ(window().ListView2->ViewStyle(), TViewStyle::vsReport);
  EXPECT_EQ(window().StatusBar2->PanelText(0), QString::number(window().ListView2->Count()) + " Object(s)");
  EXPECT_EQ(window().ComboBox2->itemText(window().ComboBox2->currentIndex()), "T1:C:\\");
}

TEST_F(RemotePaneTest, ListingsOfEveryBatchSizeShowEachEntryOnce) {
  Connect();
  // The counts meet a listing cut into groups of 500 when it is empty, one short of a group,
  // exactly full, and left with a lone entry: 1001 = 500 + 500 + 1.
  for (int count : {0, 499, 500, 1001}) {
    const fs::path folder = PeerC() / ("n" + std::to_string(count));
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) std::ofstream(folder / ("f" + std::to_string(i) + ".txt")) << "x";
  }
  for (int count : {0, 499, 500, 1001}) {
    const std::string path = "c:\\n" + std::to_string(count) + "\\";
    // Emptied for each listing, because the checks below compare all the texts on pipe 0 and would
    // otherwise see the earlier requests too.
    cable->ClearTap();
    std::set<QString> statusDuring;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { statusDuring.insert(window().StatusLine->SimpleText()); });
    // A zero interval fires on each turn of the event loop, so the sampler catches the status text
    // that is gone again by the time ListRemote returns.
    sampler.start(0);
    ListRemote(path);
    sampler.stop();
    const auto captions = RemoteCaptions();
    EXPECT_EQ(static_cast<int>(captions.size()), count) << path;
    // A set drops duplicates, so equal sizes mean no caption came twice.
    EXPECT_EQ(std::set<std::string>(captions.begin(), captions.end()).size(), captions.size()) << path;
    EXPECT_EQ(window().StatusBar2->PanelText(0), QString::number(count) + " Object(s)");
    EXPECT_EQ(window().StatusLine->SimpleText(), "");
    EXPECT_TRUE(statusDuring.count("Browsing remote's directory data ....")) << path;
    // The request, byte for byte: the code with value 0, the pattern, the mask.
    const auto records = cable->TappedRecords(0);
    const auto asked = std::find_if(records.begin(), records.end(), [](const TControlRecord& r) { return r.Code == ccListFolder; });
    ASSERT_NE(asked, records.end());
    EXPECT_EQ(asked->Value, 0);
    const auto texts = testing::FrameTexts(cable->Tapped(0, cablelib::Stream::Pipe0));
    // For 499 files the pattern is c:\n499\*.*, and comparing the whole vector also rules out a
    // third text.
    EXPECT_EQ(texts, (std::vector<std::string>{path + "*.*", "55"})) << path;
  }
}

TEST_F(RemotePaneTest, DriveNamesAreAskedOncePerDrivePerLink) {
  Connect();
  // Each set bit of the mask is one drive: a mask of 0xC, bits 2 and 3, gives 2.
  const int drives = std::bitset<32>(window().RemoteDriveMask).count();
  EXPECT_EQ(peer->Served(ccFileInfo), drives);
  ListRemote("Drives");
  EXPECT_EQ(peer->Served(ccFileInfo), drives);
  EXPECT_EQ(window().ListView2->Count(), drives);
  EXPECT_EQ(window().ListView2->Item(0).SubItems.value(0), "Local Drive");
  EXPECT_EQ(window().ListView2->Item(0).ImageIndex, DRIVE_FIXED);
  EXPECT_FALSE(window().ListView2->Item(0).SubItems.value(1).isEmpty());
  window().Button2Click();  // a new link: the peer may be another PC
  // The count runs on across links: with two drives it goes 2, 2 again after the Drives listing,
  // then 4.
  EXPECT_EQ(peer->Served(ccFileInfo), 2 * drives);
}

TEST_F(RemotePaneTest, ALinkLostDuringAListingClearsTheRemotePane) {
  Connect();
  // The peer takes the request, then the cable goes while the window waits for the answer.
  peer->Intercept([this](std::uint8_t code) {
    if (code != ccListFolder) return false;
    char argument[1024];
    // The request carries two texts, pattern and mask; dropping the link before both are read
    // could fail the window's sending instead of its wait.
    for (int i = 0; i < 2; ++i) peer->pc().engine().link().BulkReceive(BulkMode::String, sizeof argument, argument);
    cable->DropLink();
    return true;
  });
  ListRemote("c:\\");
  EXPECT_EQ(window().ListView2->Count(), 0);
  EXPECT_FALSE(window().ListView2->isEnabled());
  EXPECT_FALSE(window().Remote1->isEnabled());
  EXPECT_EQ(window().StatusBar2->PanelText(0), "Files");
  EXPECT_EQ(window().StatusLine->SimpleText(), "");
  EXPECT_EQ(window().RemotePath, "c:\\");
  peer->Intercept(nullptr);
}

TEST_F(RemotePaneTest, NavigationAndAMissingFolderOnThePeer) {
  Connect();
  fs::create_directories(PeerC() / "R" / "Deep");
  ListRemote("c:\\R\\");
  ASSERT_EQ(window().ListView2->Count(), 1);
  window().ListView2->SetSelected(0, true);
  window().ListView2DblClick();
  EXPECT_EQ(window().RemotePath, "c:\\R\\Deep\\");
  window().SpeedButton9Click();
  EXPECT_EQ(window().RemotePath, "c:\\R\\");
  EXPECT_FALSE(window().LocalPaneActive);

  TPathBox& box = *window().ComboBox2;
  box.setItemText(0, "1:C:\\Nowhere\\");
  box.setCurrentIndex(0);
  // The answer is queued first, because the message box opens inside the ComboBox2Change call.
  dialogs.answerMessage(IDOK);
  window().ComboBox2Change();
  EXPECT_EQ(dialogs.shown().back().text, "No Access to C:\\Nowhere\\ .");
  EXPECT_EQ(window().RemotePath, "c:\\R\\");
}

TEST_F(RemotePaneTest, ASparseFiveGigabyteFileOnThePeerShowsItsWholeSize) {
  Connect();
  fs::create_directories(PeerC() / "Big");
  std::ofstream(PeerC() / "Big" / "huge.img").close();
  // Only the length is set, no data is written. 5 << 30 is 5368709120 bytes, which is 5242880 KB
  // and 5120 MB, shown with three digits as 5.12E+03; a size cut to 32 bits would show 1048576 KB
  // instead.
  fs::resize_file(PeerC() / "Big" / "huge.img", 5ull << 30);
  ListRemote("c:\\Big\\");
  ASSERT_EQ(window().ListView2->Count(), 1);
  EXPECT_EQ(window().ListView2->Item(0).SubItems.value(0), "5242880 KB");
  EXPECT_EQ(window().StatusBar2->PanelText(1), "5.12E+03 MByte");
}

}  // namespace
}  // namespace norvalis
