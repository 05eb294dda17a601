// Copy sessions from a real window against a headless peer: the arrows and drops push and pull
// the panes' selections with the window locked meanwhile, and unlocking gives the controls the
// states the link and the selections call for.
#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>

#include "norvalis/list_view.h"
#include "session_rig.h"
#include "window_fixture.h"

namespace norvalis {
namespace {

namespace fs = std::filesystem;

class WindowCopyTest : public testing::WindowTest {
 protected:
  void Connect() {
    Open(cable->End(0));
    peer = std::make_unique<testing::SessionPc>("PC-B", cable->End(1), 2000);
    ASSERT_TRUE(suite::PumpUntil(
        [&] { return window().ListView2->isEnabled() && window().RemotePath == "c:\\" && peer->pc().Count(noteStatusCleared) > 0; },
        testing::kBound));
    fs::create_directories(pc.hostPath("C:\\Send"));
    fs::create_directories(testing::HostPath(peer->pc(), "C:\\Recv"));
    window().LocalPath = "c:\\Send\\";
    window().setfiles0();
    window().RemotePath = "c:\\Recv\\";
    window().setfiles();
  }
  void TearDown() override {
    forms.reset();
    peer.reset();
  }
  static int IndexOf(const TListView& list, const std::string& caption) {
    for (int i = 0; i < list.Count(); ++i)
      if (list.Item(i).Caption.toStdString() == caption) return i;
    return -1;
  }
  // Makes a file on this PC (local) or the peer, lists the pane again and selects only that file.
  void SelectNew(bool local, const std::string& name) {
    TListView& list = local ? *window().files : *window().ListView2;
    if (local) {
      testing::WriteFile(pc.hostPath("C:\\Send\\" + name), name);
      window().setfiles0();
    } else {
      testing::WriteFile(testing::HostPath(peer->pc(), "C:\\Recv\\" + name), name);
      window().setfiles();
    }
    list.ClearSelection();
    list.SetSelected(IndexOf(list, name), true);
  }
  bool AtPeer(const std::string& name) { return fs::exists(testing::HostPath(peer->pc(), "C:\\Recv\\" + name)); }
  bool Here(const std::string& name) { return fs::exists(pc.hostPath("C:\\Send\\" + name)); }

  std::unique_ptr<testing::SessionPc> peer;
};

TEST_F(WindowCopyTest, ArrowsAndDropsPushAndPullWithTheWindowLockedMeanwhile) {
  Connect();
  std::vector<bool> lockedDuring;
  window().NoteObserver = [&](int code) {
    if (code != noteFileStarts) return;
    bool locked = true;
    for (const char* name : {"SpeedBar", "Panel1", "Panel2", "Local1", "Remote1", "EditCopyItem", "EditPasteItem", "Delete2",
                             "SelectAll1", "ClearSelection1", "InvertSelection1", "FileNewItem", "FileSaveAsItem"})
      locked = locked && !Enabled(name);
    lockedDuring.push_back(locked && !window().engine()->Notes.CopyDialogIdle);
  };

  SelectNew(true, "one.txt");
  window().Button4Click();
  EXPECT_TRUE(AtPeer("one.txt"));
  EXPECT_GE(IndexOf(*window().ListView2, "one.txt"), 0) << "the remote pane was listed again";

  SelectNew(false, "two.txt");
  window().Button3Click();
  EXPECT_TRUE(Here("two.txt"));
  EXPECT_GE(IndexOf(*window().files, "two.txt"), 0) << "the local pane was listed again";

  // Only what a list view drags is taken.
  EXPECT_TRUE(window().ListView2DragOver(window().files));
  EXPECT_TRUE(window().filesDragOver(window().files));
  EXPECT_FALSE(window().ListView2DragOver(window().Button4));
  SelectNew(true, "three.txt");
  SelectNew(false, "four.txt");
  window().ListView2DragDrop(window().Button4);
  window().filesDragDrop(window().Button3);
  EXPECT_FALSE(AtPeer("three.txt"));
  EXPECT_FALSE(Here("four.txt"));
  window().ListView2DragDrop(window().files);  // a drop on the remote pane pushes the local selection
  EXPECT_TRUE(AtPeer("three.txt"));
  window().ListView2->SetSelected(IndexOf(*window().ListView2, "four.txt"), true);  // the relisting dropped it
  window().filesDragDrop(window().files);  // a drop on the local pane pulls, wherever the drag began
  EXPECT_TRUE(Here("four.txt"));

  EXPECT_EQ(lockedDuring, std::vector<bool>(4, true));
  for (const char* name : {"SpeedBar", "Panel1", "Panel2", "Local1", "Remote1", "Delete2", "FileNewItem"})
    EXPECT_TRUE(Enabled(name)) << name;
  EXPECT_TRUE(window().engine()->Notes.CopyDialogIdle);
}

TEST_F(WindowCopyTest, UnlockingGivesTheLinkAndSelectionStatesBack) {
  Connect();
  SelectNew(true, "one.txt");
  struct Case {
    const char* what;
    bool linkUp;
  };
  for (const Case c : {Case{"link up", true}, Case{"link gone", false}}) {
    if (!c.linkUp) {
      peer.reset();
      ASSERT_TRUE(suite::PumpUntil([&] { return !window().engine()->LinkUp; }, testing::kBound));
      window().files->SetSelected(IndexOf(*window().files, "one.txt"), true);
    }
    window().LockMainWindow();
    EXPECT_FALSE(Enabled("SpeedBar")) << c.what;
    EXPECT_FALSE(Enabled("Remote1")) << c.what;
    window().UnlockMainWindow();
    EXPECT_TRUE(Enabled("SpeedBar")) << c.what;
    EXPECT_TRUE(Enabled("Local1")) << c.what;
    EXPECT_EQ(Enabled("Remote1"), c.linkUp) << c.what;
    EXPECT_EQ(Enabled("Button4"), c.linkUp) << c.what << ": a local selection";
    EXPECT_EQ(Enabled("EditCopyItem"), c.linkUp) << c.what;
    EXPECT_FALSE(Enabled("Button3")) << c.what << ": no remote selection";
  }
}

}  // namespace
}  // namespace norvalis
